// The admission rule: which grants of a command admit a given caller.
#pragma once

#include <string_view>
#include <vector>

#include "platform/acl/command_access_table.hpp"
#include "platform/url/url.hpp"

namespace corv::acl {

// The page that makes a call: one the local page scheme served, or a remote page with its
// URL. A view: a remote page refers to a Url that must outlive it.
class CallingPage {
 public:
  static CallingPage local() { return CallingPage(nullptr); }
  static CallingPage remote(const url::Url& url) { return CallingPage(&url); }

  bool is_local() const { return url_ == nullptr; }
  // Null for a local page.
  const url::Url* remote_url() const { return url_; }

 private:
  explicit CallingPage(const url::Url* url) : url_(url) {}
  const url::Url* url_;
};

// The grants of `command_name` that admit the caller, in table order; empty means refused.
// A command named in `denied`, or not named in `allowed`, is refused.
std::vector<const CommandGrant*> grants_for_call(const CommandAccessTable& table,
                                                 std::string_view command_name,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const CallingPage& page);

// The same decision without collecting the grants.
bool admits(const CommandAccessTable& table, std::string_view command_name,
            std::string_view window_label, std::string_view webview_label, const CallingPage& page);

}  // namespace corv::acl
