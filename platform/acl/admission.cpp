/*
 * Decides whether a page call of a native command is admitted. The command's grant list is looked
 * up in the table, and the call is refused outright when the command is denied or absent;
 * otherwise each grant is tested for origin and then for a window or webview label.
 * grants_for_call collects every admitting grant, while admits stops at the first. Both share the
 * same per-grant test, so admits is false exactly when grants_for_call returns an empty list.
 */
#include "platform/acl/admission.hpp"

#include <algorithm>

namespace corv::acl {

namespace {

// False for an empty pattern list, so a grant with no patterns of one kind admits nothing through
// that kind.
bool any_matches(const std::vector<url::LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const url::LabelPattern& pattern) { return pattern.matches(label); });
}

// A local grant admits only local pages; a remote grant only remote pages it matches.
bool origin_fits(const OriginKind& origin, const CallingPage& page) {
  if (std::holds_alternative<LocalOrigin>(origin)) {
    return page.is_local();
  }
  // A local page has no URL, so a remote grant never admits it, just as a local grant never admits
  // a remote page.
  const url::Url* page_url = page.remote_url();
  return page_url != nullptr && std::get<RemoteOrigin>(origin).pattern.matches(*page_url);
}

bool grant_admits(const CommandGrant& grant, std::string_view window_label,
                  std::string_view webview_label, const CallingPage& page) {
  // The origin must fit, and then either label may match: a grant whose window patterns match
  // "main" admits a call from any webview in that window.
  return origin_fits(grant.origin, page) && (any_matches(grant.webview_patterns, webview_label) ||
                                             any_matches(grant.window_patterns, window_label));
}

// The grant list the call is held against, or null when the command is refused outright.
const GrantList* candidate_grants(const CommandAccessTable& table, std::string_view command_name) {
  // The denied map is checked first, so a command present in both maps is refused.
  if (table.denied.find(command_name) != table.denied.end()) {
    return nullptr;
  }
  const auto entry = table.allowed.find(command_name);
  return entry == table.allowed.end() ? nullptr : &entry->second;
}

}  // namespace

std::vector<const CommandGrant*> grants_for_call(const CommandAccessTable& table,
                                                 std::string_view command_name,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const CallingPage& page) {
  std::vector<const CommandGrant*> admitting;
  const GrantList* grants = candidate_grants(table, command_name);
  if (grants == nullptr) {
    return admitting;
  }
  for (const auto& grant : *grants) {
    if (grant_admits(grant, window_label, webview_label, page)) {
      admitting.push_back(&grant);
    }
  }
  return admitting;
}

bool admits(const CommandAccessTable& table, std::string_view command_name,
            std::string_view window_label, std::string_view webview_label,
            const CallingPage& page) {
  const GrantList* grants = candidate_grants(table, command_name);
  return grants != nullptr &&
         std::any_of(grants->begin(), grants->end(), [&](const CommandGrant& grant) {
           return grant_admits(grant, window_label, webview_label, page);
         });
}

}  // namespace corv::acl
