/*
 * Builds the command access table from the permission catalog. resolve_granted_commands expands
 * each granted reference and counts, per command name, how many allow lists reach it.
 * build_table_from then gives each command one local, one product-origin and one
 * development-origin grant per count. A command reached through two references gets two identical
 * sets of three. Any reference that fails to expand, or pattern that fails to compile, stops the
 * build with an error naming it.
 */
#include "context/permissions/command_table.hpp"

#include <map>
#include <utility>

#include "platform/url/label_pattern.hpp"
#include "platform/url/url_pattern.hpp"

namespace corv::context {

// Every page command: the built-in plugins' default groups (reached through "core"), the
// event group a second time, showing and focusing the window, the deep link fetched at
// start-up and every notification command. Nothing of the opener.
const std::vector<std::string_view> kGrantedReferences = {
    "core:default",           "core:event:default",
    "core:window:allow-show", "core:window:allow-set-focus",
    "deep-link:default",      "notification:default",
};

namespace {

// Built-in plugins carry "core:" in their manifest name but not in their command names.
std::string_view plugin_of(std::string_view manifest_name) {
  // For example "core:window" becomes "window"; a name without the prefix passes through
  // unchanged.
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_name.starts_with(kCorePrefix)) {
    manifest_name.remove_prefix(kCorePrefix.size());
  }
  return manifest_name;
}

corv::Result<acl::CommandGrant, std::string> make_grant(acl::OriginKind origin,
                                                        std::string_view window_label) {
  // On failure the error names the label text and carries the compiler's message.
  auto label = url::LabelPattern::compile(window_label);
  if (!label) {
    return corv::fail("window label pattern '" + std::string(window_label) +
                      "' does not compile: " + label.error());
  }
  // Only the origin and a single window pattern are set; the other members start empty.
  acl::CommandGrant grant{std::move(origin), {}, {}, std::nullopt};
  grant.window_patterns.push_back(std::move(label).value());
  return grant;
}

corv::Result<acl::CommandGrant, std::string> make_remote_grant(std::string_view origin_text,
                                                               std::string_view window_label) {
  auto pattern = url::UrlPattern::compile_origin(origin_text);
  if (!pattern) {
    return corv::fail("origin pattern '" + std::string(origin_text) +
                      "' does not compile: " + pattern.error());
  }
  // The origin text is kept beside its compiled pattern.
  return make_grant(acl::RemoteOrigin{std::move(pattern).value(), std::string(origin_text)},
                    window_label);
}

// Appends local, product origin, development origin, in that order.
corv::Status<> append_common_grants(acl::GrantList& grants, const GrantTexts& texts) {
  auto local = make_grant(acl::LocalOrigin{}, texts.window_label);
  if (!local) return corv::fail(local.error());
  grants.push_back(std::move(local).value());
  // Product origin, then development origin, so a successful call appends exactly three grants. On
  // failure, grants may hold a partial set, which the caller discards along with the error.
  for (const auto origin_text : {texts.product_origin, texts.dev_origin}) {
    auto remote = make_remote_grant(origin_text, texts.window_label);
    if (!remote) return corv::fail(remote.error());
    grants.push_back(std::move(remote).value());
  }
  return corv::Ok{};
}

}  // namespace

corv::Result<std::vector<GrantedCommand>, std::string> resolve_granted_commands(
    const acl::PermissionCatalog& catalog) {
  // Keyed by command name, so each name appears once and the entries come out sorted. The value
  // counts how many times the allowed commands of the reached definitions name it.
  std::map<acl::CommandName, std::size_t, std::less<>> copies;
  for (const auto reference : kGrantedReferences) {
    // The lambda runs with each manifest name and definition that the reference reaches.
    auto status = acl::expand_reference(
        catalog, {}, reference,
        [&](std::string_view manifest_name, const acl::PermissionDefinition& definition) {
          for (const auto& command : definition.commands.allow) {
            // A command of the manifest "core:event" is counted under the plugin name "event".
            ++copies[acl::make_command_name(plugin_of(manifest_name), command)];
          }
        });
    // The first reference that fails to expand ends the whole build.
    if (!status) return corv::fail(status.error());
  }
  std::vector<GrantedCommand> entries;
  entries.reserve(copies.size());
  for (auto& [name, count] : copies) {
    entries.push_back({name, count});
  }
  return entries;
}

corv::Result<acl::CommandAccessTable, std::string> build_table_from(
    const std::vector<GrantedCommand>& entries, const GrantTexts& texts) {
  acl::CommandAccessTable table;
  for (const auto& entry : entries) {
    acl::GrantList grants;
    // Three grants per copy, matching what append_common_grants appends.
    grants.reserve(3 * entry.copies);
    for (std::size_t copy = 0; copy < entry.copies; ++copy) {
      auto status = append_common_grants(grants, texts);
      if (!status) return corv::fail(status.error());
    }
    // Names come from the map, so each one is inserted once.
    table.allowed.emplace(entry.name, std::move(grants));
  }
  return table;
}

corv::Result<acl::CommandAccessTable, std::string> build_command_access_table(
    const acl::PermissionCatalog& catalog, const GrantTexts& texts) {
  auto entries = resolve_granted_commands(catalog);
  if (!entries) return corv::fail(entries.error());
  return build_table_from(*entries, texts);
}

}  // namespace corv::context
