/*
 * Wraps the catalog and the table in one object that owns both, and answers call checks by passing
 * its table to the admission functions.
 */
#include "platform/acl/command_authority.hpp"

#include <utility>

namespace corv::acl {

// The by-value arguments are moved into the members, so passing rvalues avoids any copy of the
// catalog or the table.
CommandAuthority::CommandAuthority(PermissionCatalog catalog, CommandAccessTable table)
    : catalog_(std::move(catalog)), table_(std::move(table)) {}

std::vector<const CommandGrant*> CommandAuthority::grants_for_call(std::string_view command_name,
                                                                   std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   const CallingPage& page) const {
  return acl::grants_for_call(table_, command_name, window_label, webview_label, page);
}

bool CommandAuthority::admits(std::string_view command_name, std::string_view window_label,
                              std::string_view webview_label, const CallingPage& page) const {
  return acl::admits(table_, command_name, window_label, webview_label, page);
}

CommandAuthority create_command_authority(PermissionCatalog catalog, CommandAccessTable table) {
  return CommandAuthority(std::move(catalog), std::move(table));
}

// For example, the name "plugin:event|emit" gives "Command plugin:event|emit not allowed by ACL";
// the name is inserted as given, unescaped.
std::string refusal_message(std::string_view command_name) {
  std::string text = "Command ";
  text.append(command_name).append(" not allowed by ACL");
  return text;
}

}  // namespace corv::acl
