#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/sandbox/web_sandbox.hpp"

namespace corv::shell {
namespace {

// Only a local display has a filesystem socket that a web process in a network namespace
// of its own can reach; a wrong "yes" aborts the program at the first page load.
TEST(X11SocketPath, OnlyLocalDisplaysHaveOne) {
  struct Case {
    std::string display;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {":0", "/tmp/.X11-unix/X0"},
      {":10", "/tmp/.X11-unix/X10"},
      {":1.0", "/tmp/.X11-unix/X1"},
      {":12.3", "/tmp/.X11-unix/X12"},
      {"localhost:10.0", std::nullopt},
      {"127.0.0.1:0", std::nullopt},
      {"unix:0", std::nullopt},
      {"", std::nullopt},
      {":", std::nullopt},
      {":x", std::nullopt},
      {":0.", std::nullopt},
      {":0.a", std::nullopt},
      {":0/../../etc", std::nullopt},
      {"/tmp/launch-abc/org.xquartz:0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x11_socket_path(c.display), c.socket) << c.display;
  }
}

// WebKit's own decisions, measured: with its switch set to anything but "0", or with a
// /.flatpak-info file, it runs web processes outside its sandbox whatever it is asked.
TEST(WebKitDeclinesSandbox, ItsSwitchAndAFlatpakInfoFile) {
  char made[] = "/tmp/corv-root-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  std::string root = made;
  EXPECT_EQ(webkit_declines_sandbox(nullptr, root), "");
  EXPECT_EQ(webkit_declines_sandbox("0", root), "");
  for (const char* on : {"1", "", "yes", "00"}) {
    EXPECT_EQ(webkit_declines_sandbox(on, root), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set")
        << '"' << on << '"';
  }
  std::string info = root + "/.flatpak-info";
  std::FILE* file = std::fopen(info.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  std::string flatpak = info + " exists: WebKit starts web processes through flatpak-spawn";
  EXPECT_EQ(webkit_declines_sandbox(nullptr, root), flatpak);
  EXPECT_EQ(webkit_declines_sandbox("0", root + "/"), flatpak);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corv::shell
