// The program's command access table: which native commands pages may call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/grant_constants.hpp"
#include "platform/acl/command_access_table.hpp"
#include "platform/acl/permission_catalog.hpp"
#include "platform/common/result.hpp"

namespace corv::context {

// The texts the common grants are compiled from. Only tests pass anything else, to show
// that a text that does not compile ends the construction.
struct GrantTexts {
  std::string_view window_label = kMainWindowLabel;
  std::string_view product_origin = kProductOrigin;
  std::string_view dev_origin = kDevOrigin;
};

// One entry of the table: its name and how many times it carries the common grants.
struct GrantedCommand {
  acl::CommandName name;
  std::size_t copies = 1;

  bool operator==(const GrantedCommand&) const = default;
};

// The permission references the table is drawn from, as qualified references.
extern const std::vector<std::string_view> kGrantedReferences;

// The entries the references yield from the catalog, ordered by name; each time a reference
// reaches a command adds a copy. Fails when a reference does not resolve.
corv::Result<std::vector<GrantedCommand>, std::string> resolve_granted_commands(
    const acl::PermissionCatalog& catalog);

// Builds the table from its entries, compiling every pattern once. The first text that
// does not compile ends the construction with an error carrying the parser's text.
corv::Result<acl::CommandAccessTable, std::string> build_table_from(
    const std::vector<GrantedCommand>& entries, const GrantTexts& texts = {});

// The program's table: resolved from the catalog, so the catalog's groups are the one place
// that says what is granted.
corv::Result<acl::CommandAccessTable, std::string> build_command_access_table(
    const acl::PermissionCatalog& catalog, const GrantTexts& texts = {});

}  // namespace corv::context
