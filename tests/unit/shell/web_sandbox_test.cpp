#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/shell/web_sandbox.hpp"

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

}  // namespace
}  // namespace corv::shell
