// Clean-up for the signals that end the program from outside: SIGTERM (logout, `kill`),
// SIGINT (Ctrl+C) and SIGHUP (its terminal gone). Their default action skips `atexit`.
#pragma once

namespace corv::shell {

// Has `cleanup` run when SIGTERM, SIGINT or SIGHUP arrives, after which the process still
// ends by that signal with its default action, so its exit status is what it was. Each of
// the three that is not at its default action (ignored, say, or handled by someone else)
// is left alone. `cleanup` runs in a signal handler on whichever thread takes the signal,
// also while the main loop is stuck: it may only make async-signal-safe calls. One
// clean-up per process: the first call's stays.
void clean_up_before_exit_signals(void (*cleanup)());

}  // namespace corv::shell
