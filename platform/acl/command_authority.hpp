// The command authority: keeps the permission catalog and the command access table whole
// and holds every page call of a native command against the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/admission.hpp"
#include "platform/acl/command_access_table.hpp"
#include "platform/acl/permission_catalog.hpp"

namespace corv::acl {

class CommandAuthority {
 public:
  CommandAuthority(PermissionCatalog catalog, CommandAccessTable table);

  const PermissionCatalog& catalog() const { return catalog_; }
  const CommandAccessTable& table() const { return table_; }

  // The admitting grants in table order; empty means the call is refused.
  std::vector<const CommandGrant*> grants_for_call(std::string_view command_name,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const CallingPage& page) const;

  bool admits(std::string_view command_name, std::string_view window_label,
              std::string_view webview_label, const CallingPage& page) const;

 private:
  PermissionCatalog catalog_;
  CommandAccessTable table_;
};

// Takes both inputs by value and keeps them unchanged; refuses nothing at creation.
CommandAuthority create_command_authority(PermissionCatalog catalog, CommandAccessTable table);

// The text a refused call fails with: "Command <name> not allowed by ACL".
std::string refusal_message(std::string_view command_name);

}  // namespace corv::acl
