// The record the program hands its shell: settings, pages, icon, descriptor,
// command authority and page API scripts. Built once, read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/acl/command_authority.hpp"
#include "platform/shell/app/settings.hpp"
#include "platform/shell/local_pages/embedded_pages.hpp"

namespace corv::shell {

// 8-bit RGBA, not premultiplied, rows top to bottom. Bytes refer to constant data.
struct RgbaImage {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct AppContext {
  AppSettings settings;
  std::unique_ptr<EmbeddedPages> embedded_pages;
  std::optional<RgbaImage> product_icon;
  std::optional<std::vector<uint8_t>> application_icon;
  std::optional<RgbaImage> tray_image;
  PackageDescriptor package_descriptor;
  std::shared_ptr<const acl::CommandAuthority> command_authority;
  std::optional<std::span<const std::string_view>> page_api_scripts;
};

}  // namespace corv::shell
