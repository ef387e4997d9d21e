// Holds the permission catalog and the command access table that the application context
// carries against data/access/expected_access.json, entry by entry. That file is written out
// apart from the program's source, so a fault in the code cannot hide in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/build_app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/acl/command_authority.hpp"

namespace {

using corv::acl::CommandGrant;
using corv::acl::PermissionDefinition;
using corv::acl::PermissionManifest;
using nlohmann::json;
using Names = std::vector<std::string>;

// Parses the expected-access file once, on first call, and gives every later caller the same
// document. An unreadable file throws with its path and malformed JSON throws from json::parse, so
// a test errors instead of comparing against nothing.
const json& expected_access() {
  static const json data = [] {
    const std::string path = CORV_TEST_DATA_DIR "/access/expected_access.json";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    return json::parse(in);
  }();
  return data;
}

// Builds the application context from the embedded pages only once and keeps just its command
// authority; holding that pointer keeps the authority alive after the context is destroyed at the
// end of the lambda. A failed build throws with the context's error text.
const corv::acl::CommandAuthority& authority() {
  static const std::shared_ptr<const corv::acl::CommandAuthority> built = [] {
    auto context = corv::context::build_app_context(corv::context::build_embedded_pages());
    if (!context) throw std::runtime_error("no application context: " + context.error());
    return context->command_authority;
  }();
  return *built;
}

// Keys come in the map's own iteration order, which matters because expect_same_names also
// compares positions.
template <typename Map>
Names keys_of(const Map& map) {
  Names keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Throws from nlohmann if `list` is not an array of strings, so a malformed record errors the
// test.
Names texts_of(const json& list) { return list.get<Names>(); }

// The text under `key` of each record of `records`, in order.
Names field_of(const json& records, const char* key) {
  Names texts;
  for (const auto& record : records) texts.push_back(record.at(key).get<std::string>());
  return texts;
}

// Patterns are compared by the text they were compiled from, since that is what the expected file
// records.
template <typename Patterns>
Names sources_of(const Patterns& patterns) {
  Names sources;
  for (const auto& pattern : patterns) sources.push_back(pattern.source());
  return sources;
}

bool contains(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Names what `actual` lacks and what it holds beyond `expected`; with the same names, the
// first place where the order differs.
void expect_same_names(const std::string& what, const Names& actual, const Names& expected) {
  bool same_set = actual.size() == expected.size();
  for (const auto& name : expected) {
    if (contains(actual, name)) continue;
    ADD_FAILURE() << what << ": \"" << name << "\" is missing";
    same_set = false;
  }
  for (const auto& name : actual) {
    if (contains(expected, name)) continue;
    ADD_FAILURE() << what << ": \"" << name << "\" is not expected";
    same_set = false;
  }
  // Order is checked only once both lists hold the same names, so a missing or extra name is not
  // reported a second time as a shifted position.
  if (!same_set) return;
  // With equal sizes, mismatch can read `expected` in step with `actual`: actual {a, c, b} against
  // expected {a, b, c} stops at position 1 and reports "c" standing where "b" is expected.
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (differ.first != actual.end()) {
    ADD_FAILURE() << what << ": at position " << (differ.first - actual.begin()) << " stands \""
                  << *differ.first << "\" where \"" << *differ.second << "\" is expected";
  }
}

// Checks one definition: its identifier, the allowed and denied command lists in order, the
// allowed scope when the record has one, and that every other optional part is absent.
void expect_definition(const std::string& where, const PermissionDefinition& actual,
                       const json& expected) {
  EXPECT_EQ(actual.identifier, expected.at("identifier").get<std::string>())
      << where << ": identifier differs from its key";
  EXPECT_EQ(actual.commands.allow, texts_of(expected.at("allow"))) << where << ": allowed commands";
  EXPECT_EQ(actual.commands.deny, texts_of(expected.at("deny"))) << where << ": denied commands";
  EXPECT_FALSE(actual.version.has_value()) << where << ": version should be absent";
  EXPECT_FALSE(actual.description.has_value()) << where << ": description should be absent";
  EXPECT_FALSE(actual.platforms.has_value()) << where << ": platforms should be absent";
  EXPECT_FALSE(actual.scope.deny.has_value()) << where << ": denied scope should be absent";
  if (expected.contains("scope")) {
    const auto& allow = expected.at("scope").at("allow");
    // ASSERT returns from this function on failure, so the dereference below never reads an empty
    // optional.
    ASSERT_TRUE(actual.scope.allow.has_value()) << where << ": allowed scope is missing";
    // The scope is turned into JSON so it is compared with the record as a whole.
    EXPECT_EQ(json(*actual.scope.allow), allow) << where << ": allowed scope";
  } else {
    EXPECT_FALSE(actual.scope.allow.has_value()) << where << ": allowed scope should be absent";
  }
}

// A manifest must hold only a default group named "default" with an empty description, listing the
// expected permissions in order, plus exactly the expected definitions.
void expect_manifest(const std::string& name, const PermissionManifest& actual,
                     const json& expected) {
  EXPECT_TRUE(actual.groups.empty()) << name << ": holds groups besides its default group";
  EXPECT_FALSE(actual.scope_schema.has_value()) << name << ": scope schema should be absent";
  if (!actual.default_group.has_value()) {
    ADD_FAILURE() << name << ": no default group";
  } else {
    EXPECT_EQ(actual.default_group->identifier, "default") << name << ": default group";
    EXPECT_EQ(actual.default_group->description, "") << name << ": default group";
    expect_same_names(name + " default group", actual.default_group->permissions,
                      texts_of(expected.at("default_group")));
  }

  expect_same_names(name + " definitions", keys_of(actual.permissions),
                    field_of(expected.at("definitions"), "identifier"));
  // Walks the expected records so each definition is checked against its own record; names absent
  // from the manifest were already reported.
  for (const auto& definition : expected.at("definitions")) {
    const auto identifier = definition.at("identifier").get<std::string>();
    const auto found = actual.permissions.find(identifier);
    if (found == actual.permissions.end()) continue;  // reported above
    expect_definition(name + " " + identifier, found->second, definition);
  }
}

TEST(ExpectedAccess, CatalogMatchesEntryByEntry) {
  const auto& catalog = authority().catalog();
  expect_same_names("manifests", keys_of(catalog.manifests),
                    field_of(expected_access().at("manifests"), "name"));
  for (const auto& manifest : expected_access().at("manifests")) {
    const auto name = manifest.at("name").get<std::string>();
    // find_manifest gives null for a name the catalog lacks; that name was reported just above, so
    // it is skipped.
    if (const auto* actual = catalog.find_manifest(name)) expect_manifest(name, *actual, manifest);
  }
}

// The kind of common grant that `grant` is ("local", "product", "development"), read from
// its origin text; an origin that is none of them is named by its text.
std::string kind_of(const CommandGrant& grant) {
  const auto* remote = std::get_if<corv::acl::RemoteOrigin>(&grant.origin);
  // The first described kind that fits wins, in the object's key order, which nlohmann::json keeps
  // sorted by default.
  for (const auto& [kind, shape] : expected_access().at("common_grants").items()) {
    const bool local = shape.at("origin") == "local";
    // A local grant matches any shape whose origin is "local"; a remote one matches a non-local
    // shape with the same text, so a grant whose origin text equals the product shape's text
    // returns "product".
    if (remote == nullptr ? local : !local && shape.at("text") == remote->text) return kind;
  }
  // An unmatched grant is named so its odd origin shows up in the failing kinds comparison.
  return remote == nullptr ? "local (unexpected)" : remote->text;
}

// Checks one grant against the shape of its kind: window and web-view patterns by source text in
// order, no scope id, and a remote pattern compiled from its own origin text.
void expect_grant(const std::string& where, const CommandGrant& actual, const json& expected) {
  EXPECT_EQ(sources_of(actual.window_patterns), texts_of(expected.at("window_patterns")))
      << where << ": window patterns";
  EXPECT_EQ(sources_of(actual.webview_patterns), texts_of(expected.at("webview_patterns")))
      << where << ": web-view patterns";
  EXPECT_FALSE(actual.scope_id.has_value()) << where << ": scope id should be absent";
  if (const auto* remote = std::get_if<corv::acl::RemoteOrigin>(&actual.origin)) {
    EXPECT_EQ(remote->pattern.source(), remote->text) << where << ": pattern compiled from "
                                                      << "another text than its origin's";
  }
}

TEST(ExpectedAccess, TableMatchesEntryByEntry) {
  const auto& table = authority().table();
  const auto& common = expected_access().at("common_grants");
  expect_same_names("granted commands", keys_of(table.allowed),
                    field_of(expected_access().at("granted"), "command"));
  for (const auto& entry : expected_access().at("granted")) {
    const auto name = entry.at("command").get<std::string>();
    const auto found = table.allowed.find(name);
    if (found == table.allowed.end()) continue;  // reported above
    // Kinds follow the table's grant order and are compared as a sequence, so a reordering fails
    // too.
    Names kinds;
    for (const auto& grant : found->second) kinds.push_back(kind_of(grant));
    const auto expected_kinds = texts_of(entry.at("grants"));
    EXPECT_EQ(kinds, expected_kinds) << name << ": grants";
    // Bounded by both lengths so a count mismatch, already reported above, never indexes past
    // either list.
    for (std::size_t i = 0; i < found->second.size() && i < expected_kinds.size(); ++i) {
      // A kind missing from common_grants is a fault in the data file; it is reported here instead
      // of letting json::at throw.
      if (!common.contains(expected_kinds[i])) {
        ADD_FAILURE() << name << ": grant kind \"" << expected_kinds[i] << "\" is not described";
        continue;
      }
      expect_grant(name + " grant " + std::to_string(i), found->second[i],
                   common.at(expected_kinds[i]));
    }
  }
  expect_same_names("denied commands", keys_of(table.denied),
                    texts_of(expected_access().at("denied")));
  // Scopes live in two maps, so only their combined count is checked against the expected scope
  // list.
  EXPECT_EQ(table.scopes.by_id.size() + table.scopes.named.size(),
            expected_access().at("scopes").size())
      << "scope values";
}

}  // namespace
