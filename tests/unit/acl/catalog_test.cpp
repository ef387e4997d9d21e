/*
 * Pins down the permission catalog: thirteen manifests, each holding allow and deny definitions
 * and a default group, and the rules for following references between them. catalog() builds it
 * once for all tests. admitted_commands expands a reference through expand_reference and collects
 * the allow commands of the definitions it reaches, in the order reached. all_commands gathers
 * every allow and deny command a manifest names. The reference tests check splitting at the last
 * colon, failure on names that do not resolve, and failure on groups that refer to each other.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/catalog.hpp"
#include "platform/acl/permission_catalog.hpp"

namespace {

using corv::acl::PermissionCatalog;
using corv::acl::PermissionDefinition;
using corv::acl::PermissionManifest;

const PermissionCatalog& catalog() {
  static const PermissionCatalog built = corv::context::build_permission_catalog();
  return built;
}

const PermissionManifest& manifest(std::string_view name) {
  const auto* found = catalog().find_manifest(name);
  if (found == nullptr) {
    ADD_FAILURE() << "no manifest " << name;
    // A missing manifest records a failure and returns one shared empty manifest, so the caller's
    // checks fail without a null dereference.
    static const PermissionManifest empty;
    return empty;
  }
  return *found;
}

// The commands the definitions reached from `reference` admit, in the order reached.
std::vector<std::string> admitted_commands(std::string_view own_manifest,
                                           std::string_view reference) {
  std::vector<std::string> commands;
  const auto status = corv::acl::expand_reference(
      catalog(), own_manifest, reference,
      [&](std::string_view, const PermissionDefinition& definition) {
        // Deny commands are not collected, so a definition that only denies adds nothing.
        commands.insert(commands.end(), definition.commands.allow.begin(),
                        definition.commands.allow.end());
      });
  EXPECT_TRUE(status.ok()) << status.error();
  return commands;
}

std::set<std::string> all_commands(const PermissionManifest& m) {
  // A set, so a command named by both its allow and its deny definition counts once; core:app's 30
  // definitions name 15 commands.
  std::set<std::string> commands;
  for (const auto& [identifier, definition] : m.permissions) {
    commands.insert(definition.commands.allow.begin(), definition.commands.allow.end());
    commands.insert(definition.commands.deny.begin(), definition.commands.deny.end());
  }
  return commands;
}

TEST(PermissionCatalog, HoldsThirteenManifestsInByteOrder) {
  std::vector<std::string> names;
  // Iteration follows key order, so "core" comes before "core:app" as its prefix, and "deep-link"
  // follows every "core" name because 'd' sorts after 'c'.
  for (const auto& [name, m] : catalog().manifests) names.push_back(name);
  const std::vector<std::string> expected = {
      "core",      "core:app",       "core:event", "core:image",   "core:menu",
      "core:path", "core:resources", "core:tray",  "core:webview", "core:window",
      "deep-link", "notification",   "opener"};
  EXPECT_EQ(names, expected);
}

TEST(PermissionCatalog, HoldsThreeHundredSeventyThreeDefinitions) {
  std::size_t total = 0;
  for (const auto& [name, m] : catalog().manifests) total += m.permissions.size();
  // The definitions column of kShapes adds up to this: 0+30+8+10+44+16+2+24+36+156+8+32+7 = 373.
  EXPECT_EQ(total, 373u);
}

struct ManifestShape {
  std::string_view name;
  std::size_t definitions;
  std::size_t commands;
  std::size_t default_members;
  std::string_view first_member;
  std::string_view last_member;
  bool default_admits_every_command;
};

// Columns: definitions, distinct commands, default-group members, first and last member, and
// whether the group reaches every command. Definitions are twice the commands, except in opener,
// where allow-default-urls holds no command, and in core, which has no definitions and whose group
// only names other groups.
const ManifestShape kShapes[] = {
    {"core", 0, 0, 9, "core:path:default", "core:tray:default", false},
    {"core:app", 30, 15, 8, "allow-version", "allow-supports-multiple-windows", false},
    {"core:event", 8, 4, 4, "allow-listen", "allow-emit-to", true},
    {"core:image", 10, 5, 5, "allow-new", "allow-size", true},
    {"core:menu", 44, 22, 22, "allow-new", "allow-set-icon", true},
    {"core:path", 16, 8, 8, "allow-resolve-directory", "allow-is-absolute", true},
    {"core:resources", 2, 1, 1, "allow-close", "allow-close", true},
    {"core:tray", 24, 12, 12, "allow-new", "allow-set-show-menu-on-left-click", true},
    {"core:webview", 36, 18, 4, "allow-get-all-webviews", "allow-internal-toggle-devtools", false},
    {"core:window", 156, 78, 28, "allow-get-all-windows", "allow-internal-toggle-maximize", false},
    {"deep-link", 8, 4, 1, "allow-get-current", "allow-get-current", false},
    {"notification", 32, 16, 16, "allow-is-permission-granted", "allow-permission-state", true},
    {"opener", 7, 3, 3, "allow-open-url", "allow-default-urls", false},
};

TEST(PermissionCatalog, ManifestShapes) {
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const auto& m = manifest(shape.name);
    EXPECT_EQ(m.permissions.size(), shape.definitions);
    EXPECT_EQ(all_commands(m).size(), shape.commands);
    // No manifest has named groups or a scope schema, and each default group has identifier
    // "default" and an empty description.
    EXPECT_TRUE(m.groups.empty());
    EXPECT_FALSE(m.scope_schema.has_value());
    ASSERT_TRUE(m.default_group.has_value());
    const auto& group = *m.default_group;
    EXPECT_EQ(group.identifier, "default");
    EXPECT_EQ(group.description, "");
    ASSERT_EQ(group.permissions.size(), shape.default_members);
    EXPECT_EQ(group.permissions.front(), shape.first_member);
    EXPECT_EQ(group.permissions.back(), shape.last_member);

    // Core's members are qualified references to other manifests' groups, so the bare-identifier
    // checks below do not apply to them.
    if (shape.name == "core") continue;
    // Outside "core" every member is a bare identifier of an allow definition of the
    // manifest itself, and no member repeats.
    std::set<std::string> members;
    for (const auto& member : group.permissions) {
      EXPECT_TRUE(members.insert(member).second) << member << " repeated";
      EXPECT_EQ(member.find(':'), std::string::npos) << member;
      const auto* definition = m.find_definition(member);
      ASSERT_NE(definition, nullptr) << member;
      EXPECT_TRUE(definition->commands.deny.empty()) << member;
    }
    const auto admitted = admitted_commands(shape.name, "default");
    const std::set<std::string> admitted_set(admitted.begin(), admitted.end());
    // For example, core:event's four members reach all four commands, so true. deep-link's one
    // member reaches one of four, so false. opener's three members reach two of three, since
    // allow-default-urls adds none.
    EXPECT_EQ(admitted_set == all_commands(m), shape.default_admits_every_command);
  }
}

// Every definition but "allow-default-urls" is "allow-"/"deny-" + the command with "_"
// written as "-", holding that one command on its side, and nothing optional is set.
TEST(PermissionCatalog, DefinitionsFollowTheNamingRule) {
  std::size_t checked = 0;
  for (const auto& [manifest_name, m] : catalog().manifests) {
    for (const auto& [identifier, definition] : m.permissions) {
      SCOPED_TRACE(manifest_name + " " + identifier);
      EXPECT_EQ(identifier, definition.identifier);
      EXPECT_FALSE(definition.version.has_value());
      EXPECT_FALSE(definition.description.has_value());
      EXPECT_FALSE(definition.platforms.has_value());
      EXPECT_FALSE(definition.scope.deny.has_value());
      // allow-default-urls has an allow scope and no command, so it skips the name check; the
      // other 372 are counted.
      if (identifier == "allow-default-urls") continue;
      EXPECT_FALSE(definition.scope.allow.has_value());
      const bool allow = identifier.starts_with("allow-");
      ASSERT_TRUE(allow || identifier.starts_with("deny-"));
      const auto& held = allow ? definition.commands.allow : definition.commands.deny;
      const auto& empty = allow ? definition.commands.deny : definition.commands.allow;
      EXPECT_TRUE(empty.empty());
      ASSERT_EQ(held.size(), 1u);
      // No command holds "-", so turning each "-" of the identifier into "_" is the whole mapping.
      EXPECT_EQ(held[0].find('-'), std::string::npos);
      // "allow-" is 6 characters and "deny-" 5; for example, "deny-remove-at" gives "remove-at",
      // then "remove_at".
      std::string expected = identifier.substr(allow ? 6 : 5);
      for (auto& c : expected) c = c == '-' ? '_' : c;
      EXPECT_EQ(held[0], expected);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 372u);
}

TEST(PermissionCatalog, SingleDefinitionsAdmitOrRefuseExactlyTheirCommand) {
  struct Case {
    std::string_view manifest;
    std::string_view identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
  };
  // The cases cover both sides and multi-word names; platform_version appears under both an allow-
  // and a deny- identifier of core:app.
  const Case cases[] = {
      {"core:webview", "allow-internal-toggle-devtools", {"internal_toggle_devtools"}, {}},
      {"core:tray", "deny-set-show-menu-on-left-click", {}, {"set_show_menu_on_left_click"}},
      {"core:tray", "allow-set-icon-with-as-template", {"set_icon_with_as_template"}, {}},
      {"core:menu", "deny-remove-at", {}, {"remove_at"}},
      {"core:window", "allow-set-focus", {"set_focus"}, {}},
      {"core:window", "deny-internal-toggle-maximize", {}, {"internal_toggle_maximize"}},
      {"core:app", "allow-platform-version", {"platform_version"}, {}},
      {"core:app", "deny-platform-version", {}, {"platform_version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.manifest) + " " + std::string(c.identifier));
    const auto* definition = manifest(c.manifest).find_definition(c.identifier);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->commands.allow, c.allow);
    EXPECT_EQ(definition->commands.deny, c.deny);
  }
}

TEST(PermissionCatalog, CoreGroupNamesTheNineBuiltInDefaultGroups) {
  const auto& core = manifest("core");
  EXPECT_TRUE(core.permissions.empty());
  const std::vector<std::string> expected = {
      "core:path:default",      "core:event:default", "core:window:default",
      "core:webview:default",   "core:app:default",   "core:image:default",
      "core:resources:default", "core:menu:default",  "core:tray:default"};
  EXPECT_EQ(core.default_group->permissions, expected);
  // 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12 definitions, in member order.
  const auto reached = admitted_commands("core", "default");
  ASSERT_EQ(reached.size(), 92u);
  EXPECT_EQ(reached.front(), "resolve_directory");
  EXPECT_EQ(reached.back(), "set_show_menu_on_left_click");
}

TEST(PermissionCatalog, AppGroupHoldsThePlatformVersionThird) {
  // The group keeps its listed order, not sorted order, with allow-platform-version third.
  const std::vector<std::string> expected = {
      "allow-version",          "allow-name",
      "allow-platform-version", "allow-identifier",
      "allow-bundle-type",      "allow-register-listener",
      "allow-remove-listener",  "allow-supports-multiple-windows"};
  EXPECT_EQ(manifest("core:app").default_group->permissions, expected);
}

TEST(PermissionCatalog, WindowGroupChangesNoWindowButTheMaximizeToggle) {
  const auto commands = admitted_commands("core:window", "default");
  const std::set<std::string> set(commands.begin(), commands.end());
  // The default group's members reach none of these showing, focusing, closing, creating, moving,
  // resizing or dragging commands.
  for (const auto* changing : {"show", "set_focus", "hide", "close", "destroy", "create",
                               "set_position", "set_size", "minimize", "start_dragging"}) {
    EXPECT_EQ(set.count(changing), 0u) << changing;
  }
  EXPECT_EQ(commands.back(), "internal_toggle_maximize");
  std::size_t allows = 0;
  for (const auto& [identifier, definition] : manifest("core:window").permissions) {
    // 78 allow- identifiers, one for each of core:window's 78 commands, leave 78 deny- identifiers
    // among its 156 definitions.
    allows += identifier.starts_with("allow-") ? 1 : 0;
  }
  EXPECT_EQ(allows, 78u);
}

TEST(PermissionCatalog, NotificationGroupKeepsItsOwnOrder) {
  const auto& members = manifest("notification").default_group->permissions;
  ASSERT_EQ(members.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(members.begin(), members.begin() + 3),
            (std::vector<std::string>{"allow-is-permission-granted", "allow-request-permission",
                                      "allow-notify"}));
  EXPECT_EQ(members[10], "allow-show");
  // is_sorted being false shows the members are not kept in byte order; allow-show at index 10
  // pins one member's place.
  EXPECT_FALSE(std::is_sorted(members.begin(), members.end()));
}

TEST(PermissionCatalog, DeepLinkRegistrationIsInNoGroup) {
  // The one member reaches get_current alone, so register and the other two deep-link commands are
  // outside the group.
  EXPECT_EQ(admitted_commands("deep-link", "default"), std::vector<std::string>{"get_current"});
}

TEST(PermissionCatalog, OpenerHoldsTheDefaultUrlScopes) {
  const auto& opener = manifest("opener");
  std::vector<std::string> identifiers;
  // Identifiers come back in key order, so allow-default-urls comes first: "-d" sorts before "-o"
  // and "-r".
  for (const auto& [identifier, definition] : opener.permissions) identifiers.push_back(identifier);
  EXPECT_EQ(identifiers,
            (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                      "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                      "deny-reveal-item-in-dir"}));

  const auto* urls = opener.find_definition("allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->commands.allow.empty());
  EXPECT_TRUE(urls->commands.deny.empty());
  ASSERT_TRUE(urls->scope.allow.has_value());
  EXPECT_FALSE(urls->scope.deny.has_value());
  const auto expected = nlohmann::json::parse(
      R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  // Comparing through nlohmann::json checks all four scope entries and their order against the
  // parsed literal.
  EXPECT_EQ(nlohmann::json(*urls->scope.allow), expected);

  // The group admits open_url and reveal_item_in_dir, never open_path.
  EXPECT_EQ(admitted_commands("opener", "default"),
            (std::vector<std::string>{"open_url", "reveal_item_in_dir"}));
}

TEST(PermissionCatalog, SharedIdentifiersNameTheirOwnManifestsDefinition) {
  struct Case {
    std::string_view identifier;
    std::vector<std::string_view> manifests;
    std::string command;
  };
  const Case cases[] = {
      {"allow-new", {"core:image", "core:menu", "core:tray"}, "new"},
      {"allow-show", {"core:window", "notification"}, "show"},
      {"allow-close", {"core:window", "core:resources"}, "close"},
      {"allow-register-listener", {"core:app", "notification"}, "register_listener"},
  };
  for (const auto& c : cases) {
    // Counting distinct addresses shows that each manifest holds its own definition under the
    // shared identifier.
    std::set<const PermissionDefinition*> distinct;
    for (const auto name : c.manifests) {
      SCOPED_TRACE(std::string(name) + " " + std::string(c.identifier));
      const auto* definition = manifest(name).find_definition(c.identifier);
      ASSERT_NE(definition, nullptr);
      EXPECT_EQ(definition->commands.allow, std::vector<std::string>{c.command});
      distinct.insert(definition);
      // A qualified reference reaches the definition of the manifest it names.
      std::vector<std::string> reached_in;
      const auto status = corv::acl::expand_reference(
          catalog(), "core", std::string(name) + ":" + std::string(c.identifier),
          [&](std::string_view in, const PermissionDefinition& d) {
            reached_in.emplace_back(in);
            EXPECT_EQ(&d, definition);
          });
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_EQ(reached_in, std::vector<std::string>{std::string(name)});
    }
    EXPECT_EQ(distinct.size(), c.manifests.size());
  }
}

TEST(PermissionCatalog, LookupsOfAbsentNamesYieldNothing) {
  EXPECT_EQ(catalog().find_manifest("core:tray:default"), nullptr);
  EXPECT_EQ(catalog().find_manifest("Core"), nullptr);
  EXPECT_EQ(catalog().find_manifest(""), nullptr);
  for (const auto& [name, m] : catalog().manifests) {
    SCOPED_TRACE(name);
    // find_definition and find_group look in separate places: "default" is only a group and
    // "allow-new" only a definition, and find_group returns the address of default_group itself.
    EXPECT_EQ(m.find_definition("default"), nullptr);
    EXPECT_EQ(m.find_group("default"), &*m.default_group);
    EXPECT_EQ(m.find_group("allow-new"), nullptr);
  }
}

TEST(PermissionCatalog, TwoBuildsAreEqual) {
  EXPECT_EQ(corv::context::build_permission_catalog(), catalog());
}

TEST(PermissionReference, SplitsAtTheLastColon) {
  struct Case {
    std::string_view reference, manifest, identifier;
  };
  // A reference with no colon splits into an empty manifest part and is resolved in the caller's
  // own manifest.
  const Case cases[] = {
      {"core:path:default", "core:path", "default"},
      {"core:default", "core", "default"},
      {"deep-link:allow-get-current", "deep-link", "allow-get-current"},
      {"allow-new", "", "allow-new"},
      {"default", "", "default"},
  };
  for (const auto& c : cases) {
    const auto split = corv::acl::split_reference(c.reference);
    EXPECT_EQ(split.manifest, c.manifest) << c.reference;
    EXPECT_EQ(split.identifier, c.identifier) << c.reference;
  }
}

TEST(PermissionReference, UnresolvableReferencesFail) {
  const auto ignore = [](std::string_view, const PermissionDefinition&) {};
  // Each fails a different way: an absent definition in core:tray, an absent manifest
  // core:nothing, an unqualified name looked up in opener, and "core:default", which names no
  // manifest. Each error must quote its reference.
  for (const auto* reference : {"core:tray:allow-nothing", "core:nothing:default",
                                "allow-open-path-x", "core:default:default"}) {
    const auto status = corv::acl::expand_reference(catalog(), "opener", reference, ignore);
    ASSERT_FALSE(status.ok()) << reference;
    EXPECT_NE(status.error().find(reference), std::string::npos) << status.error();
  }
}

TEST(PermissionReference, GroupsThatReferToEachOtherFail) {
  PermissionCatalog looped;
  PermissionManifest a;
  a.default_group = corv::acl::PermissionGroup{"default", "", {"b:default"}};
  PermissionManifest b;
  b.default_group = corv::acl::PermissionGroup{"default", "", {"a:default"}};
  // a's default group names b's and b's names a's, so expansion never reaches a definition; the
  // test expects a failure status instead.
  looped.manifests.emplace("a", a);
  looped.manifests.emplace("b", b);
  const auto status = corv::acl::expand_reference(
      looped, "a", "default", [](std::string_view, const PermissionDefinition&) {});
  EXPECT_FALSE(status.ok());
}

}  // namespace
