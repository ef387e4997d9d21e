// Which launch tokens the window may use: from this start's environment and from any bus
// client's hand-over alike. A token that does not fit one Wayland request ends the program.
#include <gtest/gtest.h>

#include "platform/shell/windows/window_activation.hpp"

namespace corv::shell {
namespace {

TEST(UsableLaunchToken, ShortPrintableAsciiOnly) {
  struct Case {
    std::string token;
    bool usable;
  };
  const Case cases[] = {
      {"corv-launch-token-7", true},
      {"gnome-shell/Corvantile/4711-0-host_TIME123456", true},
      {"0b8e5a2c-6f1d-4c0e-9a57-3d2f8e1b6c4a", true},
      {" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", true},  // every printable sign, space first
      {std::string(kMaxLaunchTokenBytes, 'a'), true},
      {"", false},
      {std::string(kMaxLaunchTokenBytes + 1, 'a'), false},
      {std::string(4100, 'a'), false},  // the size that made the flush fail
      {std::string(5000, 'a'), false},
      {"tab\there", false},
      {"line\nfeed", false},
      {"del\x7f", false},
      {std::string("nul\0byte", 8), false},
      {"caf\xc3\xa9", false},  // valid UTF-8, not ASCII
      {"bad\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 40) + " (" + std::to_string(c.token.size()) + " bytes)");
    EXPECT_EQ(usable_launch_token(c.token), c.usable ? c.token : "");
  }
}

}  // namespace
}  // namespace corv::shell
