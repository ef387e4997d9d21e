// The program's own signal handling, apart from the bus (session_bus.hpp): what the
// signals that end it from outside do, and the signal mask of the processes it starts.
#pragma once

#include <signal.h>

namespace corv::shell {

// Has `cleanup` run when SIGTERM (logout, `kill`), SIGINT (Ctrl+C) or SIGHUP (its
// terminal gone) arrives, after which the process still ends by that signal with its
// default action, so its exit status is what it was; that default action skips `atexit`.
// Each of the three that is not at its default action (ignored, say, or handled by
// someone else) is left alone. `cleanup` runs in a signal handler on whichever thread
// takes the signal, also while the main loop is stuck: it may only make async-signal-safe
// calls. One clean-up per process: the first call's stays.
void clean_up_before_exit_signals(void (*cleanup)());

// While it lives, no signal is blocked on the calling thread; the thread's mask is put back
// afterwards. For starting processes through calls that give no hook in the child (GLib's
// launches and spawns keep the calling thread's mask, which blocks SIGTERM on every thread
// but one: see keep_running_when_session_bus_closes). A SIGTERM sent to the process meanwhile
// may land on this thread and ends the process as on any other; GLib raises its own
// SIGTERM for a closed bus while the main loop dispatches, never inside such a call.
class NoSignalBlocked {
 public:
  NoSignalBlocked();
  ~NoSignalBlocked();
  NoSignalBlocked(const NoSignalBlocked&) = delete;
  NoSignalBlocked& operator=(const NoSignalBlocked&) = delete;

 private:
  sigset_t kept_;
};

}  // namespace corv::shell
