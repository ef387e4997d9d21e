// The page-to-native channel. The message handler lives in an isolated script world
// and only a relay injected into the top frame can reach it: a handler in the page's
// own world would be visible to every frame, cross-origin iframes included, and native
// code cannot tell which frame sent a message. The page's API hands requests to the
// relay as DOM events with a JSON string detail and gets answers back the same way.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "platform/shell/page_channel.hpp"
#include "platform/shell/gobject_ptr.hpp"
#include "platform/shell/web_view_setup.hpp"

namespace corv::shell {

namespace {

// The handler is registered in this world and the relay is injected into it, so page scripts in
// the default world never see the handler.
constexpr const char* kWorld = "corvantile-ipc";
// The relay looks the handler up as messageHandlers.corvantileIpc, and the signal detail built in
// attach_page_channel uses the same name; all three have to match.
constexpr const char* kHandler = "corvantileIpc";

// Defines the page's call and delivery functions; the page API scripts build on it.
constexpr const char* kPageIpcScript = R"JS(
(function () {
  if (window.__CORVANTILE_IPC__) return;
  var pending = new Map();
  var handlers = new Map();
  var nextCall = 1;
  var nextHandler = 1;
  document.addEventListener("corvantile-ipc-response", function (e) {
    if (typeof e.detail !== "string") return;
    var reply;
    try { reply = JSON.parse(e.detail); } catch (_) { return; }
    var entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value); else entry.reject(new Error(reply.error));
  });
  var ipc = {
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var id = nextCall++;
        var text;
        try {
          text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
        } catch (err) {
          reject(err);
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        document.dispatchEvent(new CustomEvent("corvantile-ipc-request", { detail: text }));
      });
    },
    registerHandler: function (fn) {
      var id = nextHandler++;
      handlers.set(id, fn);
      return id;
    },
    unregisterHandler: function (id) { handlers.delete(id); },
    deliver: function (event, ids, payload) {
      ids.forEach(function (id) {
        var fn = handlers.get(id);
        if (!fn) return;
        try { fn({ event: event, id: id, payload: payload }); } catch (err) { console.error(err); }
      });
    }
  };
  Object.defineProperty(window, "__CORVANTILE_IPC__", { value: Object.freeze(ipc) });
})();
)JS";

// Runs in the isolated world of the top frame only.
constexpr const char* kRelayScript = R"JS(
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.corvantileIpc;
  if (!channel) return;
  function answer(text) {
    document.dispatchEvent(new CustomEvent("corvantile-ipc-response", { detail: text }));
  }
  document.addEventListener("corvantile-ipc-request", function (e) {
    if (typeof e.detail !== "string") return;
    channel.postMessage(e.detail).then(answer, function (err) {
      answer(JSON.stringify({ id: null, ok: false, error: String(err && err.message) }));
    });
  });
})();
)JS";

// The core is held weakly, so the connection does not keep it alive. The window is looked up by
// label on each message, because it can be gone by then.
struct ChannelData {
  std::weak_ptr<AppCore> core;
  std::string label;
};

// One call waiting for its answer; the reply object must be used on the main thread.
struct PendingReply {
  // A reference taken on the reply keeps it valid until an answer is sent, which can be after the
  // handler has returned.
  WebKitScriptMessageReply* reply;
  // The context of the incoming value is kept so that the answer string can be created in that
  // same context later.
  GRef<JSCContext> js;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
};

// The answer is {"id","ok","value"} or {"id","ok","error"}. The page script settles the promise
// stored under that id; a null id matches none, so that call's promise is never settled.
void send_reply(PendingReply& pending, const nlohmann::json& id, const CommandOutcome& outcome) {
  nlohmann::json answer = {{"id", id}, {"ok", outcome.ok()}};
  if (outcome.ok()) {
    answer["value"] = outcome.value();
  } else {
    answer["error"] = outcome.error();
  }
  // Invalid UTF-8 in any string becomes the replacement character instead of making dump throw.
  std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(pending.js.get(), text.c_str());
  // This settles the relay's postMessage promise with the text, and the relay passes it to the
  // page as a response event.
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

// Every path returns TRUE and answers through send_reply, either at once or later from the
// command's callback.
gboolean on_channel_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  // The pending reply is shared so that this frame and the callback's copy use one reply object,
  // which lives until the last copy goes.
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply),
                   GRef<JSCContext>::ref(jsc_value_get_context(value))});
  auto core = channel->core.lock();
  WindowState* state = core ? core->window(channel->label) : nullptr;
  // A missing core, a closed window and a value that is not a string all get the same "malformed
  // request" answer with a null id.
  if (!state || !jsc_value_is_string(value)) {
    send_reply(*pending, nullptr, fail(std::string("malformed request")));
    return TRUE;
  }
  // jsc_value_to_string hands over a string that must be freed with g_free; it is copied first.
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);

  ChannelRequest request = decode_channel_request(text);
  // A decode error is answered with whatever id was decoded, null when there was none.
  if (!request.error.empty()) {
    send_reply(*pending, request.id, fail(request.error));
    return TRUE;
  }
  // The caller is judged by what the window last committed, never by the message. The relay runs
  // in the top frame only, so this is the top-level page.
  CallerPage page = caller_page(state->committed_local, state->committed_uri);
  CommandCall call{request.command, std::move(request.args), state->label, state->webview_label,
                   state->view};
  // The callback takes the pending reply and the id by value, so it stays valid however late the
  // command finishes.
  dispatch_command(core, std::move(call), page,
                   [pending, id = request.id](const CommandOutcome& outcome) {
                     send_reply(*pending, id, outcome);
                   });
  return TRUE;
}

}  // namespace

void attach_page_channel(const std::shared_ptr<AppCore>& core, WebKitUserContentManager* ucm,
                         const std::string& window_label) {
  // Registering in kWorld means only scripts of that world see messageHandlers.corvantileIpc.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, kWorld);
  // The relay is injected at document start, in the top frame only, so it listens before page code
  // can dispatch requests.
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, relay);
  webkit_user_script_unref(relay);
  // With no world given, the page's API script runs in the page's own world. There it defines
  // window.__CORVANTILE_IPC__ as a frozen, non-writable property, and its guard skips a second
  // run.
  WebKitUserScript* ipc = webkit_user_script_new(kPageIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, ipc);
  webkit_user_script_unref(ipc);
  // The detailed signal name limits the callback to messages for this handler.
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  // The ChannelData belongs to the connection and is deleted by the closure's destroy callback
  // when the handler is disconnected.
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_channel_message),
                        new ChannelData{core, window_label},
                        [](gpointer p, GClosure*) { delete static_cast<ChannelData*>(p); },
                        GConnectFlags(0));
}

}  // namespace corv::shell
