// The settings record the shell reads about the program, and its package descriptor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/semver.hpp"

namespace corv::shell {

// Per-plugin settings: plugin name -> that plugin's JSON value.
using PluginSettings = std::map<std::string, nlohmann::json>;

// Each struct below gets a defaulted ==, which compares members in declaration order, so two
// records are equal only when every field, nested records and optionals included, is equal.
struct WindowDeclaration {
  std::string label;

  friend bool operator==(const WindowDeclaration&, const WindowDeclaration&) = default;
};

struct TrayDeclaration {
  std::string id;

  friend bool operator==(const TrayDeclaration&, const TrayDeclaration&) = default;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool dangerous_disable_policy_modification = false;
  bool local_file_protocol = false;
  std::vector<std::string> local_file_scope;
  bool isolation = false;
  std::vector<std::string> capability_references;
  // Header name to value, one value per name. Under == an absent map and an empty one are not
  // equal.
  std::optional<std::map<std::string, std::string>> custom_response_headers;

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct ApplicationSettings {
  std::vector<WindowDeclaration> windows;
  std::optional<TrayDeclaration> tray;
  SecuritySettings security;
  bool macos_private_api = false;
  bool global_page_api = false;
  bool gtk_application_id = false;

  friend bool operator==(const ApplicationSettings&, const ApplicationSettings&) = default;
};

struct BuildSettings {
  std::string frontend_source;  // a directory of page files, or a URL
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

struct PackagingSettings {
  bool active = false;
  std::string targets = "all";
  std::vector<std::string> icons;
  bool updater_artifacts = false;
  bool local_tools_directory = false;
  uint32_t android_min_sdk_version = 24;

  friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  // build_and_run passes this to g_set_prgname before GTK starts and to gdk_set_program_class
  // afterwards, so the windowing layer names the program and its windows after it.
  std::string identifier;
  ApplicationSettings application;
  BuildSettings build;
  PackagingSettings packaging;
  // At start each added plugin's name() is looked up here, and the match is passed to its
  // initialize. A plugin with no entry gets a null JSON value rather than an error.
  PluginSettings plugins;
  std::optional<std::string> schema;
  std::optional<std::string> main_binary_name;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The two string_view members own no bytes, so the text they point at must outlive the descriptor.
// The string members hold their own copies.
struct PackageDescriptor {
  std::string name;
  url::SemVer version;
  std::string authors;
  std::string_view description;
  std::string_view package_name;
};

}  // namespace corv::shell
