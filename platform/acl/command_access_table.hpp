// Which native commands pages may call, from which pages and in which windows: the resolved
// form the command authority holds every page call against.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/acl/permission_catalog.hpp"
#include "platform/url/label_pattern.hpp"
#include "platform/url/url_pattern.hpp"

namespace corv::acl {

// "plugin:" + plugin name + "|" + command, compared byte for byte.
using CommandName = std::string;

// "plugin:" + `plugin` + "|" + `command`.
CommandName make_command_name(std::string_view plugin, std::string_view command);

// Pages the local page scheme served (the program's embedded pages).
struct LocalOrigin {};

// Pages whose whole URL the pattern matches; `text` is what the pattern was compiled from.
struct RemoteOrigin {
  url::UrlPattern pattern;
  std::string text;
};

using OriginKind = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  OriginKind origin;
  std::vector<url::LabelPattern> window_patterns;
  std::vector<url::LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

using GrantList = std::vector<CommandGrant>;
using CommandGrantMap = std::map<CommandName, GrantList, std::less<>>;

// Scope values a grant refers to by its scope id, and scope values kept under a name.
struct CommandScopes {
  std::map<std::uint64_t, ScopeItem> by_id;
  std::map<std::string, ScopeItem, std::less<>> named;
};

struct CommandAccessTable {
  CommandGrantMap allowed;
  // Commands refused to every caller, whatever `allowed` says.
  CommandGrantMap denied;
  CommandScopes scopes;
};

}  // namespace corv::acl
