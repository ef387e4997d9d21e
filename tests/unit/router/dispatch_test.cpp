/*
 * Runs dispatch_command against the program's real access table, built from the embedded pages,
 * with a window "main" and three commands registered by the fixture, and checks what the `done`
 * callback receives. Each test calls through `call`, which counts callback invocations and expects
 * exactly one before dispatch_command returns, so refusals and failures here are answered at once.
 * Refusals are compared by exact text through error_of, and the counters runs and seen_args show
 * whether the title handler ran at all.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "context/build_app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/shell/app/app_core.hpp"
#include "platform/shell/channel/page_channel.hpp"

namespace corv::shell {
namespace {

// The program's real access table, a window "main", and commands of our own.
class Dispatch : public testing::Test {
 protected:
  // The access table comes from the same embedded pages the program ships; a failed build stops
  // SetUp with a fatal failure, so no test body runs with an empty context.
  void SetUp() override {
    auto context = context::build_app_context(context::build_embedded_pages());
    ASSERT_TRUE(context);
    core->context = std::move(context).value();
    // Both labels are "main" because `call` fills both window fields of CommandCall with the same
    // name.
    auto main = std::make_unique<WindowState>();
    main->label = main->webview_label = "main";
    core->windows.emplace("main", std::move(main));
    // The only handler that counts its runs and keeps its arguments; the refusal test relies on
    // runs staying 0 to prove no refused call reached a handler.
    core->commands["plugin:window|title"] =
        PluginCommand{"title", CommandThread::Main,
                      [this](const ShellHandle&, const CommandCall& call) -> CommandOutcome {
                        ++runs;
                        seen_args = call.args;
                        return nlohmann::json("Corvantile");
                      }};
    // Throws, so the test can see the exception text turned into the "command failed: boom"
    // answer.
    core->commands["plugin:window|scale_factor"] =
        PluginCommand{"scale_factor", CommandThread::Main,
                      [](const ShellHandle&, const CommandCall&) -> CommandOutcome {
                        throw std::runtime_error("boom");
                      }};
    // The only Worker-thread command, used to reach the pending-call limit.
    core->commands["plugin:app|version"] = PluginCommand{
        "version", CommandThread::Worker,
        [](const ShellHandle&, const CommandCall&) -> CommandOutcome { return nlohmann::json(1); }};
  }

  // The outcome when `done` was called exactly once, before dispatch_command returned.
  std::optional<CommandOutcome> call(std::string command, const CallerPage& page,
                                     std::string window = "main") {
    std::optional<CommandOutcome> outcome;
    int calls = 0;
    // Arguments are always {"k":1}, which the first test compares with what the handler saw.
    dispatch_command(core,
                     CommandCall{command, nlohmann::json{{"k", 1}}, window, window, nullptr, "d"},
                     page, [&](const CommandOutcome& o) {
                       ++calls;
                       outcome = o;
                     });
    // A missing or repeated callback fails here without ending the test; the returned optional is
    // then empty or holds the last outcome.
    EXPECT_EQ(calls, 1);
    return outcome;
  }

  // A success or a missing outcome maps to "(no error)", so a test expecting a refusal gets a
  // readable mismatch instead of reading error() from nothing.
  static std::string error_of(const std::optional<CommandOutcome>& o) {
    return o && !o->ok() ? o->error() : "(no error)";
  }

  std::shared_ptr<AppCore> core = std::make_shared<AppCore>();
  int runs = 0;
  nlohmann::json seen_args;
  // Caller whose two URLs are the same port-3000 address; the table admits it for the title
  // command.
  CallerPage dev = caller_page("http://localhost:3000/app", "http://localhost:3000/app");
};

TEST_F(Dispatch, AdmittedMainThreadCommandRunsAtOnceWithItsArguments) {
  auto outcome = call("plugin:window|title", dev);
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_EQ(outcome->value(), "Corvantile");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen_args, (nlohmann::json{{"k", 1}}));
  // A page of the local scheme is admitted for the same command.
  auto local = call("plugin:window|title",
                    caller_page("corvantile-local://localhost/", "corvantile-local://localhost/"));
  EXPECT_TRUE(local && local->ok());
}

TEST_F(Dispatch, RefusedCallsGetTheRefusalTextAndRunNothing) {
  CallerPage other = caller_page("http://localhost:3001/", "http://localhost:3001/");
  // Only the second URL differs from an admitted caller, and the test expects a refusal, so a
  // mismatch there alone is enough to refuse.
  CallerPage replaced = caller_page("http://localhost:3000/", "https://evil.example/");
  EXPECT_EQ(error_of(call("plugin:window|title", other)),
            "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(error_of(call("plugin:window|title", replaced)),
            "Command plugin:window|title not allowed by ACL");
  // An admitted page calling for the window "settings", which the fixture never created, is
  // refused.
  EXPECT_EQ(error_of(call("plugin:window|title", dev, "settings")),
            "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(error_of(call("plugin:window|destroy", dev)),
            "Command plugin:window|destroy not allowed by ACL");
  // Unknown and differently cased names get the same refusal text as a denied command, so a caller
  // cannot tell them apart.
  EXPECT_EQ(error_of(call("plugin:no|such", dev)), "Command plugin:no|such not allowed by ACL");
  EXPECT_EQ(error_of(call("plugin:window|Title", dev)),
            "Command plugin:window|Title not allowed by ACL");
  // None of the six refused calls reached the title handler.
  EXPECT_EQ(runs, 0);
}

TEST_F(Dispatch, GrantedButUnprovidedOrFailingCommandsAreAnsweredWithAClearText) {
  // The table grants basename, but nothing is registered under it in commands, so the answer
  // differs from a refusal.
  EXPECT_EQ(error_of(call("plugin:path|basename", dev)),
            "Command plugin:path|basename is not provided by this program");
  EXPECT_EQ(error_of(call("plugin:window|scale_factor", dev)), "command failed: boom");
}

TEST_F(Dispatch, WorkerCallsBeyondTheLimitAreRefusedAtOnce) {
  // With the window already at kMaxPendingCalls, the next Worker call is refused at once.
  core->window("main")->pending_calls = kMaxPendingCalls;
  EXPECT_EQ(error_of(call("plugin:app|version", dev)), "too many pending calls");
  // The refusal leaves the counter where it was, taking no slot.
  EXPECT_EQ(core->window("main")->pending_calls, kMaxPendingCalls);
}

}  // namespace
}  // namespace corv::shell
