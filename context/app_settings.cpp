/*
 * Fills the shell settings record and the package descriptor from the constants in
 * app_settings.hpp. build_app_settings sets the names, the version, packaging and the deep-link
 * plugin's configuration, and cannot fail. build_package_descriptor parses the version text, so a
 * malformed version is reported before any context is built from it.
 */
#include "context/app_settings.hpp"

namespace corv::context {

shell::AppSettings build_app_settings() {
  shell::AppSettings settings;
  settings.product_name = std::string(kProductName);
  settings.version = std::string(kVersionText);
  settings.identifier = std::string(kIdentifier);

  settings.application.global_page_api = true;
  settings.build.frontend_source = "../frontend";
  settings.packaging.active = true;
  settings.packaging.targets = "all";
  settings.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.icns", "icons/icon.ico"};
  settings.packaging.android_min_sdk_version = 24;

  // Built as a value tree from the inside out; no JSON text is parsed.
  nlohmann::json schemes = nlohmann::json::array({std::string(kLinkScheme)});
  nlohmann::json desktop = nlohmann::json::object({{"schemes", std::move(schemes)}});
  // The resulting plugin value is {"desktop":{"schemes":["corvantile"]}}, stored under the key
  // "deep-link".
  nlohmann::json deep_link = nlohmann::json::object({{"desktop", std::move(desktop)}});
  settings.plugins.emplace("deep-link", std::move(deep_link));
  return settings;
}

Result<shell::PackageDescriptor, std::string> build_package_descriptor(
    std::string_view version_text) {
  auto version = url::parse_semver(version_text);
  // The parser's error gets a prefix, so the caller can tell which text failed.
  if (!version) return fail("invalid package version: " + version.error());
  return shell::PackageDescriptor{std::string(kProductName), std::move(version).value(), "",
                                  kDescription, kPackageName};
}

}  // namespace corv::context
