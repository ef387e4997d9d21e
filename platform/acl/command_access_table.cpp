/*
 * Builds command names in the table's key form; for example, plugin "event" and command "emit"
 * give "plugin:event|emit".
 */
#include "platform/acl/command_access_table.hpp"

namespace corv::acl {

CommandName make_command_name(std::string_view plugin, std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  CommandName name;
  name.reserve(kPrefix.size() + plugin.size() + 1 + command.size());
  name.append(kPrefix).append(plugin).append("|").append(command);
  return name;
}

}  // namespace corv::acl
