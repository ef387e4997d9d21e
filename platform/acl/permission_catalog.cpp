/*
 * Looks up manifests, definitions and groups in the permission catalog, and expands a permission
 * reference down to the definitions it reaches. expand_reference starts an empty stack of open
 * groups and hands it to the recursive expand. expand resolves the manifest, prefers a definition
 * over a group with the same identifier, and recurses through group members, reading each one
 * relative to the group's own manifest.
 */
#include "platform/acl/permission_catalog.hpp"

#include <algorithm>

namespace corv::acl {

const PermissionDefinition* PermissionManifest::find_definition(std::string_view identifier) const {
  const auto found = permissions.find(identifier);
  return found == permissions.end() ? nullptr : &found->second;
}

const PermissionGroup* PermissionManifest::find_group(std::string_view identifier) const {
  // The default group lives outside groups, so "default" never consults that map, and an absent
  // default group gives null.
  if (identifier == kDefaultGroupIdentifier) {
    return default_group ? &*default_group : nullptr;
  }
  const auto found = groups.find(identifier);
  return found == groups.end() ? nullptr : &found->second;
}

const PermissionManifest* PermissionCatalog::find_manifest(std::string_view name) const {
  const auto found = manifests.find(name);
  return found == manifests.end() ? nullptr : &found->second;
}

// For example, "core:path:default" splits into manifest "core:path" and identifier "default",
// while "allow-new" has no colon and keeps the whole text as its identifier.
PermissionReference split_reference(std::string_view reference) {
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) {
    return {std::string_view{}, reference};
  }
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

namespace {

// Groups being expanded, innermost last; a group met again while still open is a cycle.
using OpenGroups = std::vector<const PermissionGroup*>;

corv::Status<> expand(const PermissionCatalog& catalog, std::string_view own_manifest,
                      std::string_view reference, const DefinitionVisitor& visit,
                      OpenGroups& open) {
  const auto [named_manifest, identifier] = split_reference(reference);
  const auto manifest_name = named_manifest.empty() ? own_manifest : named_manifest;
  // Look the manifest up by its key so the name handed on outlives this call.
  const auto manifest_entry = catalog.manifests.find(manifest_name);
  if (manifest_entry == catalog.manifests.end()) {
    return corv::fail("permission reference '" + std::string(reference) + "' names no manifest '" +
                      std::string(manifest_name) + "'");
  }
  const std::string_view key = manifest_entry->first;
  const PermissionManifest& manifest = manifest_entry->second;

  // A definition shadows a group with the same identifier in the same manifest.
  if (const auto* definition = manifest.find_definition(identifier)) {
    visit(key, *definition);
    return corv::Ok{};
  }
  const auto* group = manifest.find_group(identifier);
  if (group == nullptr) {
    return corv::fail("permission reference '" + std::string(reference) + "' names nothing in '" +
                      std::string(key) + "'");
  }
  // Groups are compared by address and only while they are open, so a group reached through two
  // separate members is expanded twice and its definitions are visited twice.
  if (std::find(open.begin(), open.end(), group) != open.end()) {
    return corv::fail("permission reference '" + std::string(reference) +
                      "' leads back to a group being expanded");
  }
  open.push_back(group);
  for (const auto& member : group->permissions) {
    // Members are read against key, the group's own manifest, so a bare member of a group in
    // "core:path" resolves in "core:path".
    auto status = expand(catalog, key, member, visit, open);
    if (!status) {
      return status;
    }
  }
  open.pop_back();
  return corv::Ok{};
}

}  // namespace

corv::Status<> expand_reference(const PermissionCatalog& catalog, std::string_view own_manifest,
                                std::string_view reference, const DefinitionVisitor& visit) {
  OpenGroups open;
  return expand(catalog, own_manifest, reference, visit, open);
}

}  // namespace corv::acl
