// Which icon files a run may clean up: only those of generated trays, by their process;
// and a signal that ends the program while it writes the icon file takes the file along.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/tray/tray_icon_file.hpp"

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

// The icon's path is a pipe here, so that writing the file stops half-way until the test
// has sent the signal: without the path on the list before the file is made, the signal
// found nothing to remove and the file stayed.
TEST(TrayIconFile, ASignalWhileTheFileIsWrittenRemovesIt) {
  // The death test runs this body again in a new process: both use the same folder.
  const char* kFolderVariable = "CORV_TEST_TRAY_SIGNAL_RUNTIME";
  if (!std::getenv(kFolderVariable)) {
    char made[] = "/tmp/corv-tray-signal-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    setenv(kFolderVariable, made, 1);
  }
  std::filesystem::path runtime = std::getenv(kFolderVariable);
  std::filesystem::path folder = runtime / "corv-test";
  std::filesystem::path icon = folder / (tray_icon_name("held") + ".png");

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto write_until_killed = [&] {
    mkdir(folder.c_str(), 0700);
    mkfifo(icon.c_str(), 0600);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    signal(SIGTERM, SIG_DFL);
    std::thread reader([&] {
      int fd = open(icon.c_str(), O_RDONLY | O_NONBLOCK);
      int capacity = fcntl(fd, F_GETPIPE_SZ);
      int queued = 0;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // A full pipe: the writer is in the middle of the file, blocked.
      while ((ioctl(fd, FIONREAD, &queued) != 0 || queued < capacity) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      kill(getpid(), SIGTERM);
    });
    reader.detach();
    // Noise does not compress: its image file is several times the pipe's size.
    std::vector<uint8_t> rgba(256 * 256 * 4);
    uint32_t state = 1;
    for (uint8_t& byte : rgba)
      byte = static_cast<uint8_t>((state = state * 1664525 + 1013904223) >> 24);
    write_tray_icon("corv-test", "held", RgbaImage{rgba, 256, 256});
    std::exit(0);  // not reached: the signal ends the process
  };
  EXPECT_EXIT(write_until_killed(), testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(icon)));
  std::filesystem::remove_all(runtime);
  unsetenv(kFolderVariable);
}

}  // namespace
}  // namespace corv::shell
