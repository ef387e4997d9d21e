#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/catalog.hpp"
#include "context/permissions/command_table.hpp"
#include "platform/acl/admission.hpp"
#include "platform/acl/command_authority.hpp"
#include "platform/url/label_pattern.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using corv::acl::CallingPage;
using corv::acl::CommandAccessTable;
using corv::acl::CommandAuthority;

const CommandAuthority& authority() {
  // Built once on first use and shared by every test. If the table cannot be built, the failure is
  // recorded and an empty table is used, so later checks fail on their decisions rather than
  // crashing.
  static const CommandAuthority built = [] {
    auto catalog = corv::context::build_permission_catalog();
    auto table = corv::context::build_command_access_table(catalog);
    if (!table) {
      ADD_FAILURE() << table.error();
      return corv::acl::create_command_authority(std::move(catalog), CommandAccessTable{});
    }
    return corv::acl::create_command_authority(std::move(catalog), std::move(table).value());
  }();
  return built;
}

corv::url::Url parse_url(std::string_view text) {
  auto parsed = corv::url::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "test URL does not parse: " << text;
    // A URL that does not parse records a failure and yields about:blank, so the case still runs.
    return corv::url::parse("about:blank").value();
  }
  return std::move(parsed).value();
}

// A caller of the table: window label, web-view label and page (no URL means local).
struct Caller {
  std::string_view what;
  std::string_view window;
  std::string_view webview;
  std::optional<std::string_view> url;
  bool admitted;
};

bool admits(const CommandAccessTable& table, std::string_view command, const Caller& caller) {
  if (!caller.url) {
    return corv::acl::admits(table, command, caller.window, caller.webview, CallingPage::local());
  }
  const auto url = parse_url(*caller.url);
  return corv::acl::admits(table, command, caller.window, caller.webview, CallingPage::remote(url));
}

// One expected decision per caller. An upper-case host and a written-out :443 still count as the
// product origin. Another port, http, a subdomain, a longer host, a parent domain and the product
// host in the user-info part do not. Window labels compare exactly: "Main", "main2", "mai", "
// main" and the empty label are refused, while any web-view label passes for a local page in
// "main".
const Caller kCallers[] = {
    {"product origin", "main", "main", "https://app.corvantile.com", true},
    {"product origin, slash", "main", "main", "https://app.corvantile.com/", true},
    {"product origin, path query fragment", "main", "main",
     "https://app.corvantile.com/inbox/42?tab=all&x=%20#thread-7", true},
    {"product origin, :443 written out", "main", "main", "https://app.corvantile.com:443/a", true},
    {"product origin, upper-case host", "main", "main", "https://APP.Corvantile.com/", true},
    {"product host, other port", "main", "main", "https://app.corvantile.com:8443/", false},
    {"product host over http", "main", "main", "http://app.corvantile.com/", false},
    {"product host over http, port 443", "main", "main", "http://app.corvantile.com:443/", false},
    {"subdomain of product host", "main", "main", "https://www.app.corvantile.com/", false},
    {"product host as a prefix", "main", "main", "https://app.corvantile.com.evil.example/", false},
    {"parent domain", "main", "main", "https://corvantile.com/", false},
    {"product origin as user info", "main", "main", "https://app.corvantile.com@evil.example/",
     false},
    {"dev origin", "main", "main", "http://localhost:3000", true},
    {"dev origin, any path", "main", "main", "http://localhost:3000/settings/profile?a=b#c", true},
    {"dev host, port 3001", "main", "main", "http://localhost:3001/", false},
    {"dev host, default port", "main", "main", "http://localhost/", false},
    {"dev origin over https", "main", "main", "https://localhost:3000/", false},
    {"other page", "main", "main", "https://example.com/", false},
    {"other scheme", "main", "main", "file:///home/user/page.html", false},
    {"local page in main", "main", "main", std::nullopt, true},
    {"local page, other web-view label", "main", "anything", std::nullopt, true},
    {"local page in Main", "Main", "main", std::nullopt, false},
    {"local page in MAIN", "MAIN", "main", std::nullopt, false},
    {"local page in main2", "main2", "main", std::nullopt, false},
    {"local page in mai", "mai", "main", std::nullopt, false},
    {"local page in ' main'", " main", "main", std::nullopt, false},
    {"local page in empty label", "", "main", std::nullopt, false},
    {"product origin in main2", "main2", "main", "https://app.corvantile.com/", false},
    {"dev origin in Main", "Main", "main", "http://localhost:3000/", false},
};

TEST(Admission, CallersOfTheBridgeEvents) {
  // Six commands times 29 callers gives 174 checks, and each failure names both the command and
  // the caller.
  for (const auto* command :
       {"plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit_to",
        "plugin:deep-link|get_current", "plugin:notification|notify"}) {
    for (const auto& caller : kCallers) {
      EXPECT_EQ(admits(authority().table(), command, caller), caller.admitted)
          << command << " from " << caller.what;
    }
  }
}

// A caller admitted anywhere is admitted to every entry, and a refused one to none.
TEST(Admission, EveryEntryDecidesAlike) {
  // ASSERT_EQ ends the test at the first entry that decides a caller differently, checking all
  // entries of the table (111 by KeepsCatalogAndTableWhole).
  for (const auto& caller : kCallers) {
    for (const auto& [name, grants] : authority().table().allowed) {
      ASSERT_EQ(admits(authority().table(), name, caller), caller.admitted)
          << name << " from " << caller.what;
    }
  }
}

TEST(Admission, CommandNamesCompareExactly) {
  const auto page = parse_url("https://app.corvantile.com/");
  struct Case {
    std::string_view command;
    bool admitted;
  };
  // Only the exact name is admitted. A change of case, leading or trailing whitespace, a missing
  // prefix, an extra "|" or an embedded NUL each makes it another command.
  const Case cases[] = {
      {"plugin:notification|list_channels", true},
      {"plugin:notification|listChannels", false},
      {"plugin:notification|List_channels", false},
      {" plugin:notification|list_channels", false},
      {"plugin:notification|list_channels ", false},
      {"plugin:notification|list_channels\n", false},
      {"Plugin:notification|list_channels", false},
      {"notification|list_channels", false},
      {"plugin:notification|list_channels|", false},
      {std::string_view("plugin:notification|list_channels\0", 35), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority().admits(c.command, "main", "main", CallingPage::remote(page)), c.admitted)
        << "'" << c.command << "'";
  }
}

TEST(Admission, WindowCommandsOnlyShowFocusAndToggleMaximize) {
  const auto page = parse_url("https://app.corvantile.com/");
  struct Case {
    std::string_view command;
    bool admitted;
  };
  // Among window commands only show, set_focus and internal_toggle_maximize pass. toggle_maximize
  // is refused, and so are hiding, closing, titling and dragging, new web views, the opener's
  // open_url and open_path, and deep-link registration, all for the product page.
  const Case cases[] = {
      {"plugin:window|show", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|hide", false},
      {"plugin:window|minimize", false},
      {"plugin:window|close", false},
      {"plugin:window|destroy", false},
      {"plugin:window|set_title", false},
      {"plugin:window|start_dragging", false},
      {"plugin:window|start_resize_dragging", false},
      {"plugin:window|toggle_maximize", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:opener|open_url", false},
      {"plugin:opener|open_path", false},
      {"plugin:deep-link|register", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority().admits(c.command, "main", "main", CallingPage::remote(page)), c.admitted)
        << c.command;
  }
}

TEST(Admission, RefusalTextNamesTheCommand) {
  const auto page = parse_url("https://app.corvantile.com/");
  // Through grants_for_call, a refusal shows as an empty grant list.
  EXPECT_TRUE(
      authority()
          .grants_for_call("plugin:opener|open_url", "main", "main", CallingPage::remote(page))
          .empty());
  EXPECT_EQ(corv::acl::refusal_message("plugin:opener|open_url"),
            "Command plugin:opener|open_url not allowed by ACL");
}

// The admitting grants come back in table order, and are the table's own grants.
TEST(Admission, GrantsComeInTableOrder) {
  const auto& emit = authority().table().allowed.at("plugin:event|emit");
  const auto& notify = authority().table().allowed.at("plugin:notification|notify");
  const auto product = parse_url("https://app.corvantile.com/x");
  const auto dev = parse_url("http://localhost:3000/");
  struct Case {
    std::string_view command;
    CallingPage page;
    std::vector<const corv::acl::CommandGrant*> expected;
  };
  // emit holds six grants: 0 to 2 are local, product and dev, and 3 to 5 repeat them, so each page
  // fits one grant from each copy. expected holds addresses into the table, so grants_for_call
  // must return pointers to the table's own grants, not copies.
  const Case cases[] = {
      {"plugin:event|emit", CallingPage::local(), {&emit[0], &emit[3]}},
      {"plugin:event|emit", CallingPage::remote(product), {&emit[1], &emit[4]}},
      {"plugin:event|emit", CallingPage::remote(dev), {&emit[2], &emit[5]}},
      {"plugin:notification|notify", CallingPage::remote(product), {&notify[1]}},
      {"plugin:notification|notify", CallingPage::local(), {&notify[0]}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority().grants_for_call(c.command, "main", "main", c.page), c.expected)
        << c.command;
  }
}

// The second copy of the event grants admits nothing the first does not.
TEST(Admission, SecondCopyOfEventGrantsChangesNoDecision) {
  // With every copies count set to 1, the rebuilt table gives each event command three grants
  // instead of six, and each caller must get the same decision from both tables.
  auto entries = corv::context::resolve_granted_commands(authority().catalog());
  ASSERT_TRUE(entries.ok()) << entries.error();
  for (auto& entry : *entries) entry.copies = 1;
  const auto single = corv::context::build_table_from(*entries);
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(authority().table().allowed.at("plugin:event|emit").size(), 6u);
  for (const auto* command : {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                              "plugin:event|unlisten"}) {
    EXPECT_EQ(single->allowed.at(command).size(), 3u);
    for (const auto& caller : kCallers) {
      EXPECT_EQ(admits(*single, command, caller), admits(authority().table(), command, caller))
          << command << " from " << caller.what;
    }
  }
}

TEST(CommandAuthority, KeepsCatalogAndTableWhole) {
  EXPECT_EQ(authority().catalog(), corv::context::build_permission_catalog());
  EXPECT_EQ(authority().table().allowed.size(), 111u);
}

// The rule itself, on a small table: denied wins, and a web-view pattern or a window
// pattern is enough.
class AdmissionRule : public ::testing::Test {
 protected:
  static corv::url::LabelPattern label(std::string_view glob) {
    return corv::url::LabelPattern::compile(glob).value();
  }
  static corv::acl::CommandGrant grant(corv::acl::OriginKind origin,
                                       std::vector<corv::url::LabelPattern> windows,
                                       std::vector<corv::url::LabelPattern> webviews) {
    return {std::move(origin), std::move(windows), std::move(webviews), std::nullopt};
  }

  void SetUp() override {
    auto remote = corv::acl::RemoteOrigin{
        corv::url::UrlPattern::compile_origin("https://example.com").value(),
        "https://example.com"};
    auto& both = table_.allowed["plugin:x|both"];
    both.push_back(grant(corv::acl::LocalOrigin{}, {label("win")}, {label("view")}));
    both.push_back(grant(remote, {label("win")}, {}));
    // A grant with no label patterns fits no caller, as the "no label patterns" case shows.
    table_.allowed["plugin:x|no_labels"].push_back(grant(corv::acl::LocalOrigin{}, {}, {}));
    table_.allowed["plugin:x|denied"].push_back(
        grant(corv::acl::LocalOrigin{}, {label("win")}, {}));
    // operator[] adds the key with an empty entry. Being listed in denied is enough to refuse
    // every caller, even one the allowed grant fits.
    table_.denied["plugin:x|denied"];
  }

  CommandAccessTable table_;
};

TEST_F(AdmissionRule, Cases) {
  const auto matching = parse_url("https://example.com/page");
  const auto other = parse_url("https://example.org/page");
  struct Case {
    std::string_view what;
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    CallingPage page;
    std::size_t admitting;
  };
  const Case cases[] = {
      {"window pattern alone", "plugin:x|both", "win", "zzz", CallingPage::local(), 1},
      {"web-view pattern alone", "plugin:x|both", "zzz", "view", CallingPage::local(), 1},
      {"neither label", "plugin:x|both", "zzz", "zzz", CallingPage::local(), 0},
      {"remote grant, matching page", "plugin:x|both", "win", "zzz", CallingPage::remote(matching),
       1},
      {"remote grant, other page", "plugin:x|both", "win", "view", CallingPage::remote(other), 0},
      {"no label patterns", "plugin:x|no_labels", "win", "view", CallingPage::local(), 0},
      {"denied over allowed", "plugin:x|denied", "win", "view", CallingPage::local(), 0},
      {"unknown command", "plugin:x|none", "win", "view", CallingPage::local(), 0},
  };
  for (const auto& c : cases) {
    const auto grants = corv::acl::grants_for_call(table_, c.command, c.window, c.webview, c.page);
    EXPECT_EQ(grants.size(), c.admitting) << c.what;
    EXPECT_EQ(corv::acl::admits(table_, c.command, c.window, c.webview, c.page), c.admitting > 0)
        << c.what;
  }
  // A local page never fits a remote grant, nor a remote page a local one.
  const auto remote_page = corv::acl::grants_for_call(table_, "plugin:x|both", "win", "view",
                                                      CallingPage::remote(matching));
  ASSERT_EQ(remote_page.size(), 1u);
  EXPECT_EQ(remote_page[0], &table_.allowed.at("plugin:x|both")[1]);
}

}  // namespace
