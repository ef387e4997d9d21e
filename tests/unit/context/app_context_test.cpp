// The compiled-in application context: its values, and that it is built the same way
// every time or not at all.
#include <gtest/gtest.h>

#include <string>

#include "context/build_app_context.hpp"
#include "context/embedded_assets.hpp"

namespace corv::context {
namespace {

// Builds from the embedded pages with the default texts and version. A failed build is recorded
// together with its error text.
shell::AppContext build() {
  auto built = build_app_context(build_embedded_pages());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
  return std::move(built).value();
}

// For the icon and page API scripts, equal data() pointers show both builds refer to the same
// compiled-in bytes rather than fresh copies. The command authority is compared only by the size
// of its allowed table.
TEST(AppContext, TwoBuildsAreEqual) {
  shell::AppContext a = build();
  shell::AppContext b = build();
  EXPECT_EQ(a.settings, b.settings);
  EXPECT_EQ(*a.embedded_pages, *b.embedded_pages);
  EXPECT_EQ(a.product_icon->rgba.data(), b.product_icon->rgba.data());
  EXPECT_EQ(a.package_descriptor.version.to_string(), b.package_descriptor.version.to_string());
  EXPECT_EQ(a.page_api_scripts->data(), b.page_api_scripts->data());
  EXPECT_EQ(a.command_authority->table().allowed.size(),
            b.command_authority->table().allowed.size());
}

// At 32×32 pixels and four bytes per pixel the icon is 4096 bytes. Alpha for pixel (x, y) sits at
// byte (y*32+x)*4+3, so corner (31, 31) is byte 4095 and the centre (16, 16) is byte 2115. Neither
// the application icon nor the tray image is set.
TEST(AppContext, IconIsThirtyTwoSquareRgbaReferredInPlaceWithTransparentCorners) {
  shell::AppContext context = build();
  ASSERT_TRUE(context.product_icon);
  const shell::RgbaImage& icon = *context.product_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), product_icon().rgba.data()) << "the icon bytes must not be copied";
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(icon.rgba[(y * 32 + x) * 4 + 3], 0) << "corner " << x << "," << y;
  }
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "the centre is opaque artwork";
  EXPECT_FALSE(context.application_icon);
  EXPECT_FALSE(context.tray_image);
}

// The four scripts come in a fixed order, each recognised by a marker text it contains, and every
// one must end with a newline.
TEST(AppContext, PageApiScriptsAreFourTextsInOrder) {
  shell::AppContext context = build();
  ASSERT_TRUE(context.page_api_scripts);
  ASSERT_EQ(context.page_api_scripts->size(), 4u);
  const auto& scripts = *context.page_api_scripts;
  EXPECT_NE(scripts[0].find("__CORVANTILE__"), std::string_view::npos);
  EXPECT_NE(scripts[1].find("plugin:deep-link|get_current"), std::string_view::npos);
  EXPECT_NE(scripts[2].find("plugin:notification|"), std::string_view::npos);
  EXPECT_NE(scripts[3].find("plugin:opener|open_url"), std::string_view::npos);
  for (std::string_view script : scripts) EXPECT_TRUE(script.ends_with('\n'));
}

// The settings are pinned to compiled-in values: no windows, no tray, no GTK application id and no
// content security policy. The global page API is on, and deep-link with the corvantile scheme is
// the only plugin. The descriptor parses the version text into 0.1.6 with empty pre-release and
// build parts.
TEST(AppContext, SettingsAndDescriptor) {
  shell::AppContext context = build();
  const shell::AppSettings& settings = context.settings;
  EXPECT_EQ(settings.product_name, "Corvantile");
  EXPECT_EQ(settings.version, "0.1.6");
  EXPECT_EQ(settings.identifier, "com.corvantile.desktop");
  EXPECT_TRUE(settings.application.windows.empty());
  EXPECT_FALSE(settings.application.tray);
  EXPECT_TRUE(settings.application.global_page_api);
  EXPECT_FALSE(settings.application.gtk_application_id);
  EXPECT_FALSE(settings.application.security.content_security_policy);
  EXPECT_EQ(settings.build.frontend_source, "../frontend");
  EXPECT_EQ(
      settings.packaging.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  ASSERT_EQ(settings.plugins.size(), 1u);
  EXPECT_EQ(settings.plugins.at("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["corvantile"]}})"));

  const shell::PackageDescriptor& descriptor = context.package_descriptor;
  EXPECT_EQ(descriptor.name, "Corvantile");
  EXPECT_EQ(descriptor.version.major, 0u);
  EXPECT_EQ(descriptor.version.minor, 1u);
  EXPECT_EQ(descriptor.version.patch, 6u);
  EXPECT_TRUE(descriptor.version.pre_release.empty());
  EXPECT_TRUE(descriptor.version.build.empty());
  EXPECT_EQ(descriptor.version.to_string(), "0.1.6");
  EXPECT_EQ(descriptor.authors, "");
  EXPECT_EQ(descriptor.package_name, "corvantile-desktop");
}

// The context keeps pages equal to those passed in, and a lookup by path finds /index.html with
// its 645 bytes.
TEST(AppContext, ServesTheEmbeddedPagesItWasGiven) {
  shell::EmbeddedPages pages = build_embedded_pages();
  auto built = build_app_context(pages);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(*built->embedded_pages, pages);
  auto page = built->embedded_pages->lookup_page("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), 645u);
}

// A compiled-in text that does not parse ends the construction with the parser's error.
TEST(AppContext, UnparsableTextsFailTheWholeConstruction) {
  struct Case {
    const char* what;
    GrantTexts texts;
    std::string_view version;
  };
  // Each case spoils a single text and leaves the rest at defaults. "0.1" lacks a patch number,
  // port 99999 is beyond the 65535 maximum, and the other two leave a bracket or parenthesis
  // unclosed.
  const Case cases[] = {
      {"version", {}, "0.1"},
      {"window label", {.window_label = "main["}, kVersionText},
      {"product origin", {.product_origin = "https://app.corvantile.com:99999"}, kVersionText},
      {"dev origin", {.dev_origin = "http://localhost:3000/(unclosed"}, kVersionText},
  };
  for (const Case& c : cases) {
    auto built = build_app_context(build_embedded_pages(), c.texts, c.version);
    ASSERT_FALSE(built.ok()) << c.what;
    EXPECT_FALSE(built.error().empty()) << c.what;
  }
}

}  // namespace
}  // namespace corv::context
