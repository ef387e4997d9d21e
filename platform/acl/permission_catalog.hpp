// Per-plugin permission definitions: which permissions exist, which commands each one
// admits or refuses, and which permissions make up each plugin's default group.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/common/result.hpp"

namespace corv::acl {

// A tree value: null, boolean, number, text, list, or key-ordered map (nlohmann's
// objects are std::map, so keys stay ordered).
using ScopeItem = nlohmann::json;

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  bool operator==(const PermissionCommands&) const = default;
};

// Absent lists and empty lists are different things, hence the optionals.
struct PermissionScope {
  std::optional<std::vector<ScopeItem>> allow;
  std::optional<std::vector<ScopeItem>> deny;

  bool operator==(const PermissionScope&) const = default;
};

struct PermissionDefinition {
  std::string identifier;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;

  bool operator==(const PermissionDefinition&) const = default;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Permission references, bare ("allow-new") or qualified ("core:path:default").
  std::vector<std::string> permissions;

  bool operator==(const PermissionGroup&) const = default;
};

// The identifier by which a reference names a manifest's default group.
inline constexpr std::string_view kDefaultGroupIdentifier = "default";

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionDefinition, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> scope_schema;

  // Null when absent.
  const PermissionDefinition* find_definition(std::string_view identifier) const;
  // "default" names the default group; every other identifier is looked up in `groups`.
  const PermissionGroup* find_group(std::string_view identifier) const;

  bool operator==(const PermissionManifest&) const = default;
};

struct PermissionCatalog {
  std::map<std::string, PermissionManifest, std::less<>> manifests;

  const PermissionManifest* find_manifest(std::string_view name) const;

  bool operator==(const PermissionCatalog&) const = default;
};

// A permission reference taken apart. Identifiers never hold ":" while manifest names
// may ("core:path"), so a qualified reference splits at its last ":". A bare reference
// leaves `manifest` empty.
struct PermissionReference {
  std::string_view manifest;
  std::string_view identifier;
};

PermissionReference split_reference(std::string_view reference);

// Expands `reference`, read as written in a group of manifest `own_manifest`, down to
// permission definitions, recursing through groups; `visit` receives each definition
// reached with the name of its manifest, in member order. Fails with a text naming the
// reference when one does not resolve or when groups refer to each other in a cycle.
using DefinitionVisitor =
    std::function<void(std::string_view manifest_name, const PermissionDefinition& definition)>;

corv::Status<> expand_reference(const PermissionCatalog& catalog, std::string_view own_manifest,
                                std::string_view reference, const DefinitionVisitor& visit);

}  // namespace corv::acl
