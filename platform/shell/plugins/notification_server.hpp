// What the desktop's notification server makes of a notice's body: servers that advertise
// "body-markup" (GNOME Shell, KDE) render it as markup, so page text must be escaped there
// to be shown as written, and must be sent unchanged everywhere else.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;

namespace corv::shell {

inline constexpr int kCapabilitiesTimeoutMs = 1000;

// The server's answer, asked once per run; shared by the threads that send notices.
class NotificationServer {
 public:
  // Whether the server renders bodies as markup. Asks it (GetCapabilities, with a deadline)
  // over `connection` until it has answered once; while it has not, bodies go unchanged.
  bool renders_body_markup(GDBusConnection* connection);

 private:
  std::mutex mutex_;
  std::optional<bool> body_markup_;
};

}  // namespace corv::shell
