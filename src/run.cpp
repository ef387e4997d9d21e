#include "src/run.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "context/build_app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/shell/plugins/plugins.hpp"
#include "src/setup_shell.hpp"
#include "src/tray_menu.hpp"

namespace corv {

namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";  // 15 bytes: the kernel's limit

struct ContextJob {
  std::optional<shell::EmbeddedPages> pages;
  std::optional<shell::AppContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  auto built = context::build_app_context(std::move(*job->pages));
  if (!built) {
    std::cerr << "thread '" << kContextThreadName
              << "' failed: building the application context: " << built.error() << std::endl;
    return nullptr;
  }
  job->context = std::move(built).value();
  return nullptr;
}

}  // namespace

void run() {
  shell::ShellAppBuilder builder;
  builder.add_plugin(std::make_unique<shell::SingleInstanceGuard>(on_second_instance));
  builder.add_plugin(std::make_unique<shell::DesktopNotifier>());
  builder.add_plugin(std::make_unique<shell::DeepLinkRegistrar>());
  builder.add_plugin(std::make_unique<shell::UrlOpener>(true));
  builder.set_ready_step(setup_shell);

  // The application context is built on a thread of its own, whose stack size is ours to
  // set (the main thread's follows the stack limit the program was started with, as other
  // threads' do by default), and joined at once: nothing runs without the context. Building
  // it (catalog, access table with its URL patterns, version) takes about 22 KiB of stack;
  // 8 MiB, a usual main-thread size, is headroom.
  ContextJob job{context::build_embedded_pages(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    shell::startup_stop(std::string("unable to create thread with 8MiB stack: ") +
                        std::strerror(error));
  }
  pthread_setname_np(thread, kContextThreadName);
  pthread_join(thread, nullptr);
  if (!job.context) {
    shell::startup_stop("the generated application context failed during its creation");
  }

  shell::ShellStatus status = std::move(builder).build_and_run(std::move(*job.context));
  if (!status) {
    shell::startup_stop("error while running Corvantile desktop: " + status.error().text);
  }
}

}  // namespace corv
