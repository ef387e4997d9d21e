/*
 * Checks the command access table built from the default permission catalog: its entry and grant
 * counts, the common grants every entry carries, commands that must be present or withheld, and
 * that construction fails on a grant text that does not compile or on a missing manifest. The
 * catalog and the default table are built once in function statics and shared by every test. Tests
 * that need other inputs build their own table from a copied catalog or from altered grant texts,
 * leaving the shared ones untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/permissions/catalog.hpp"
#include "context/permissions/command_table.hpp"
#include "platform/url/label_pattern.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using corv::acl::CommandAccessTable;
using corv::acl::CommandGrant;
using corv::acl::LocalOrigin;
using corv::acl::RemoteOrigin;
using corv::context::GrantTexts;

const corv::acl::PermissionCatalog& catalog() {
  static const auto built = corv::context::build_permission_catalog();
  return built;
}

// A failed build is recorded as a failure in whichever test asks first and replaced by an empty
// table, so later tests fail on their counts instead of reading a missing value.
const CommandAccessTable& table() {
  static const CommandAccessTable built = [] {
    auto result = corv::context::build_command_access_table(catalog());
    if (!result) {
      ADD_FAILURE() << result.error();
      return CommandAccessTable{};
    }
    return std::move(result).value();
  }();
  return built;
}

// "local", or the origin text of a remote grant.
std::string describe(const CommandGrant& grant) {
  if (std::holds_alternative<LocalOrigin>(grant.origin)) return "local";
  return std::get<RemoteOrigin>(grant.origin).text;
}

// One description per grant in list order, so grant order is part of every comparison.
std::vector<std::string> describe(const corv::acl::GrantList& grants) {
  std::vector<std::string> described;
  for (const auto& grant : grants) described.push_back(describe(grant));
  return described;
}

bool is_event_command(std::string_view name) { return name.starts_with("plugin:event|"); }

TEST(CommandAccessTable, HoldsOneHundredElevenEntriesAndThreeHundredFortyFiveGrants) {
  const auto& allowed = table().allowed;
  EXPECT_EQ(allowed.size(), 111u);
  std::size_t grants = 0;
  std::size_t event_entries = 0;
  for (const auto& [name, list] : allowed) {
    grants += list.size();
    event_entries += is_event_command(name) ? 1 : 0;
  }
  // Event entries carry their grants twice: 107 other entries times 3 plus 4 event entries times 6
  // gives 321 + 24 = 345.
  EXPECT_EQ(grants, 345u);
  EXPECT_EQ(event_entries, 4u);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().scopes.by_id.empty());
  EXPECT_TRUE(table().scopes.named.empty());
}

TEST(CommandAccessTable, EveryEntryCarriesTheCommonGrants) {
  const std::string product(corv::context::kProductOrigin);
  const std::string dev(corv::context::kDevOrigin);
  // The three grants in fixed order; entries of the event plugin carry the same three twice over.
  const std::vector<std::string> once = {"local", product, dev};
  const std::vector<std::string> twice = {"local", product, dev, "local", product, dev};
  for (const auto& [name, list] : table().allowed) {
    SCOPED_TRACE(name);
    EXPECT_EQ(describe(list), is_event_command(name) ? twice : once);
    for (const auto& grant : list) {
      // ASSERT ends the test at the first grant without exactly one window pattern, so index 0
      // below is in range.
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].source(), "main");
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_id.has_value());
      if (const auto* remote = std::get_if<RemoteOrigin>(&grant.origin)) {
        // A remote grant's compiled pattern must come from the same text as its stored origin.
        EXPECT_EQ(remote->pattern.source(), remote->text);
      }
    }
  }
}

TEST(CommandAccessTable, SpotEntriesArePresent) {
  for (const auto* name :
       {"plugin:app|platform_version", "plugin:app|version", "plugin:deep-link|get_current",
        "plugin:event|emit", "plugin:event|listen", "plugin:notification|list_channels",
        "plugin:notification|show", "plugin:path|resolve_directory", "plugin:resources|close",
        "plugin:tray|set_show_menu_on_left_click", "plugin:webview|internal_toggle_devtools",
        "plugin:window|show", "plugin:window|set_focus", "plugin:window|internal_toggle_maximize",
        "plugin:window|title"}) {
    EXPECT_EQ(table().allowed.count(name), 1u) << name;
  }
}

TEST(CommandAccessTable, WithheldCommandsAreAbsent) {
  struct Withheld {
    std::string_view plugin;
    std::vector<std::string_view> commands;
  };
  // clang-format off
  const Withheld withheld[] = {
      {"app",
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"deep-link", {"is_registered", "register", "unregister"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print",
        "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
        "webview_close", "webview_hide", "webview_show"}},
      {"window",
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
        "request_user_attention", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
        "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
        "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "start_dragging",
        "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
  };
  // clang-format on
  std::size_t checked = 0;
  for (const auto& plugin : withheld) {
    for (const auto command : plugin.commands) {
      // The name is built with make_command_name instead of written out, so it takes the same form
      // as the table's keys.
      const auto name = corv::acl::make_command_name(plugin.plugin, command);
      EXPECT_EQ(table().allowed.count(name), 0u) << name;
      ++checked;
    }
  }
  // Guards the list itself: 7 app, 3 deep-link, 14 web-view, 48 window and 3 opener commands make
  // 75.
  EXPECT_EQ(checked, 75u);
  // The opener plugin is withheld as a whole, so none of its commands may appear, not only the
  // three listed.
  for (const auto& [name, list] : table().allowed) {
    EXPECT_FALSE(name.starts_with("plugin:opener|")) << name;
  }
}

// A text that does not compile ends the construction, and the error carries what the
// parser said about it.
TEST(CommandAccessTable, TextThatDoesNotCompileEndsConstruction) {
  struct Case {
    const char* what;
    GrantTexts texts;
    std::string parser_error;
  };
  const std::string bad_label = "main[";
  const std::string bad_origin = "https://app.corvantile.com:99999";
  // The bad texts are compiled directly to get each parser's own message, which the table's error
  // must then contain.
  const auto label_error = corv::url::LabelPattern::compile(bad_label);
  const auto origin_error = corv::url::UrlPattern::compile_origin(bad_origin);
  // Without these the test could pass on texts that happen to compile.
  ASSERT_FALSE(label_error.ok());
  ASSERT_FALSE(origin_error.ok());

  // Each case sets one field by designated initializer and leaves the other GrantTexts fields
  // unset, so one bad text per case is the cause.
  const Case cases[] = {
      {"window label", {.window_label = bad_label}, label_error.error()},
      {"product origin", {.product_origin = bad_origin}, origin_error.error()},
      {"development origin", {.dev_origin = bad_origin}, origin_error.error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto built = corv::context::build_command_access_table(catalog(), c.texts);
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.error().find(c.parser_error), std::string::npos) << built.error();
  }
}

TEST(CommandAccessTable, MissingManifestEndsResolution) {
  // A copy, so the shared catalog keeps its notification manifest for the other tests; the error
  // must mention notification:default.
  auto without_notification = catalog();
  without_notification.manifests.erase("notification");
  const auto built = corv::context::build_command_access_table(without_notification);
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().find("notification:default"), std::string::npos) << built.error();
}

}  // namespace
