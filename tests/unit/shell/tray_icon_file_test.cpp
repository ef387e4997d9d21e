// Which icon files a run may clean up: only those of generated trays, by their process.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/shell/tray_icon_file.hpp"

namespace corv::shell {
namespace {

TEST(TrayIconFile, GeneratedNamesCarryTheirProcess) {
  std::string id = generated_tray_id();
  EXPECT_EQ(id.rfind("tray-" + std::to_string(getpid()) + "-", 0), 0u) << id;
  EXPECT_NE(generated_tray_id(), id);
  EXPECT_EQ(process_of_tray_icon(tray_icon_name(id) + ".png"), getpid());
}

TEST(TrayIconFile, OnlyIconsOfGeneratedTraysBelongToAProcess) {
  struct Case {
    const char* name;
    std::optional<pid_t> process;
  };
  const Case cases[] = {
      {"tray-icon-tray-1234-0.png", 1234},
      {"tray-icon-tray-99-17.png", 99},
      {"tray-icon-tray-1234-0.png.tmp", std::nullopt},
      {"tray-icon-tray-1234.png", std::nullopt},
      {"tray-icon-tray--0.png", std::nullopt},
      {"tray-icon-tray-0-0.png", std::nullopt},
      {"tray-icon-tray-12a-0.png", std::nullopt},
      {"tray-icon-tray-1-2-3.png", std::nullopt},
      {"tray-icon-tray-99999999999999999999-0.png", std::nullopt},
      {"tray-icon-custom.png", std::nullopt},
      {"user-file.png", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(process_of_tray_icon(c.name), c.process) << c.name;
}

}  // namespace
}  // namespace corv::shell
