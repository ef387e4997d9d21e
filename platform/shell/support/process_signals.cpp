/*
 * Installs one handler for SIGTERM, SIGINT and SIGHUP that runs the registered clean-up in the
 * registering process, then restores the default action and raises the signal again, so the
 * process still ends by it. NoSignalBlocked saves the thread's mask, clears it, and puts it back
 * when it dies.
 */
#include "platform/shell/support/process_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace corv::shell {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<void (*)()> registered_cleanup{nullptr};
std::atomic<pid_t> cleaning_process{0};
static_assert(std::atomic<void (*)()>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

void on_exit_signal(int number) {
  // A child between fork and exec still runs this handler: the files are its parent's.
  if (getpid() == cleaning_process.load()) {
    if (auto cleanup = registered_cleanup.load()) cleanup();
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(number, &default_action, nullptr);
  // Pending while the handler runs (the signal is blocked in it), delivered as it returns.
  raise(number);
}

}  // namespace

void clean_up_before_exit_signals(void (*cleanup)()) {
  void (*none)() = nullptr;
  // Only the first registration installs anything: a later call finds the pointer already set and
  // returns without touching any handler.
  if (!registered_cleanup.compare_exchange_strong(none, cleanup)) return;
  cleaning_process.store(getpid());
  struct sigaction action = {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  // All three are blocked while the handler runs, so a second exit signal waits instead of running
  // the clean-up again inside it.
  for (int number : kExitSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (int number : kExitSignals) {
    struct sigaction current;
    if (sigaction(number, nullptr, &current) != 0) continue;
    bool is_default = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (is_default) sigaction(number, &action, nullptr);
  }
}

NoSignalBlocked::NoSignalBlocked() {
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &kept_);
}

NoSignalBlocked::~NoSignalBlocked() { pthread_sigmask(SIG_SETMASK, &kept_, nullptr); }

}  // namespace corv::shell
