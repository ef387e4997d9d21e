/*
 * Assembles the whole application context: settings, the embedded page table, the product icon,
 * the package descriptor, the command authority and the page API scripts. The two steps that can
 * fail run before the context is filled: the descriptor first, then the access table. So a failure
 * returns the first error and never a partial context.
 */
#include "context/build_app_context.hpp"

#include "context/app_settings.hpp"
#include "context/embedded_assets.hpp"
#include "context/permissions/catalog.hpp"

namespace corv::context {

Result<shell::AppContext, std::string> build_app_context(shell::EmbeddedPages pages,
                                                         const GrantTexts& texts,
                                                         std::string_view version_text) {
  shell::AppSettings settings = build_app_settings();
  // The page table is copied into a heap object that the context owns.
  auto page_source = std::make_unique<shell::EmbeddedPages>(pages);
  auto descriptor = build_package_descriptor(version_text);
  if (!descriptor) return fail(descriptor.error());
  acl::PermissionCatalog catalog = build_permission_catalog();
  auto table = build_command_access_table(catalog, texts);
  if (!table) return fail(table.error());
  // The catalog and table are moved into one authority, held as shared and const, so every holder
  // of the context reads the same unchanging authority.
  auto authority = std::make_shared<const acl::CommandAuthority>(
      acl::create_command_authority(std::move(catalog), std::move(table).value()));

  shell::AppContext context;
  context.settings = std::move(settings);
  context.embedded_pages = std::move(page_source);
  context.product_icon = product_icon();
  // No application icon or tray image is set.
  context.application_icon = std::nullopt;
  context.tray_image = std::nullopt;
  context.package_descriptor = std::move(descriptor).value();
  context.command_authority = std::move(authority);
  context.page_api_scripts = page_api_scripts();
  return context;
}

}  // namespace corv::context
