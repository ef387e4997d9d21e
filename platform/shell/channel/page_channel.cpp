// The page channel. The message handler lives in an isolated script world and only a
// relay injected into the top frame can reach it: a handler in the page's own world
// would be visible to every frame, cross-origin iframes included, and native code cannot
// tell which frame sent a message. The page's API hands requests to the relay as DOM
// events with a JSON string detail and gets answers back the same way.
//
// Page events go to the page through the same relay. Each document's relay makes itself
// a random identity at document start, in the isolated world, whose globals are fresh
// per document and out of the page's reach; its calls carry it, listeners are kept under
// it, and a delivery is dropped unless it names the document that runs it. A script
// evaluated in a web view runs in whatever document the view holds by then, so without
// this a page that navigates away would leave its payloads to the next document.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/channel/page_channel.hpp"
#include "platform/shell/support/gobject_ptr.hpp"
#include "platform/shell/windows/committed_page.hpp"

namespace corv::shell {

namespace {

constexpr const char* kWorld = "corvantile-ipc";
constexpr const char* kHandler = "corvantileIpc";
// The relay's delivery function, a global of the isolated world.
constexpr const char* kDeliverFunction = "__corvantileDeliver";
// A relay's identity is 32 hex digits; anything much longer is not one.
constexpr size_t kMaxDocumentIdBytes = 64;

// Defines the page's call and delivery functions; the page API scripts build on it.
// WebKit runs the document-start scripts of different worlds in no fixed order, so this
// script and the relay greet each other ("corvantile-ipc-hello" / "-ready") whichever
// runs first, and calls made before that are held until the relay listens.
constexpr const char* kPageIpcScript = R"JS(
(function () {
  if (window.__CORVANTILE_IPC__) return;
  var parse = JSON.parse;
  var relayReady = false;
  var held = [];
  function send(text) {
    document.dispatchEvent(new CustomEvent("corvantile-ipc-request", { detail: text }));
  }
  document.addEventListener("corvantile-ipc-ready", function () {
    if (relayReady) return;
    relayReady = true;
    var calls = held;
    held = [];
    calls.forEach(send);
  });
  document.dispatchEvent(new CustomEvent("corvantile-ipc-hello"));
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
  // Page events, handed over by the relay once it has checked they are meant for this
  // document. The payload is parsed, not evaluated as a literal, so a "__proto__" key
  // stays a plain key.
  document.addEventListener("corvantile-ipc-event", function (e) {
    if (typeof e.detail !== "string") return;
    var message;
    try { message = parse(e.detail); } catch (_) { return; }
    if (!message || !Array.isArray(message.ids)) return;
    message.ids.forEach(function (id) {
      var fn = handlers.get(id);
      if (!fn) return;
      try { fn({ event: message.event, id: id, payload: message.payload }); } catch (err) { console.error(err); }
    });
  });
  function call(cmd, args) {
    var text;
    var made = new Promise(function (resolve, reject) {
      var id = nextCall++;
      try {
        text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (err) {
        reject(err);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (relayReady) send(text); else held.push(text);
    });
    if (text !== undefined) track(String(cmd), text, made);
    return made;
  }
  // The page-event subscriptions this document holds. WebKit's back/forward cache can
  // show the same document again after another page replaced it, and native code forgot
  // the document's listeners when that page committed: they are made again on its return.
  // This listener is not a capture one: the relay's capture listener, which lets the
  // document subscribe again, runs before it.
  var LISTEN = "plugin:event|listen";
  var subscriptions = new Map();
  function track(cmd, text, made) {
    if (cmd !== LISTEN && cmd !== "plugin:event|unlisten") return;
    var args = parse(text).args;
    if (!args || typeof args !== "object") return;
    var key = JSON.stringify([args.event, args.handler]);
    if (cmd !== LISTEN) return void subscriptions.delete(key);
    subscriptions.set(key, args);
    made.catch(function () {
      if (subscriptions.get(key) === args) subscriptions.delete(key);
    });
  }
  window.addEventListener("pageshow", function (e) {
    if (!e.persisted) return;
    subscriptions.forEach(function (args) { call(LISTEN, args).catch(function () {}); });
  });
  var ipc = {
    invoke: call,
    registerHandler: function (fn) {
      var id = nextHandler++;
      handlers.set(id, fn);
      return id;
    },
    unregisterHandler: function (id) { handlers.delete(id); }
  };
  Object.defineProperty(window, "__CORVANTILE_IPC__", { value: Object.freeze(ipc) });
})();
)JS";

// Runs in the isolated world of the top frame only, where the page cannot reach it or
// change the builtins it uses. It sends its document's identity and URL with each call,
// so native code can tell a call of the committed page from a late one of the page
// before it; refuses oversized requests and floods in the page's own process, and
// subscriptions of a document being left; answers every request; and passes on the page
// events meant for its document.
constexpr const char* kRelayScript = R"JS(
(function (maxChars, maxInFlight) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.corvantileIpc;
  if (!channel) return;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentId = Array.prototype.map.call(bytes, function (b) {
    return (b + 256).toString(16).slice(1);
  }).join("");
  Object.defineProperty(window, "DELIVER", { value: function (target, detail) {
    if (target !== documentId) return;
    document.dispatchEvent(new CustomEvent("corvantile-ipc-event", { detail: detail }));
  } });
  // A document being left (pagehide) still runs scripts, and after a process swap its
  // calls reach native code after the next document committed: a subscription made then
  // would be kept for a document the window no longer shows, a close-request one holding
  // the window open. Subscriptions are refused until the document shows again (from the
  // back/forward cache). Capture listeners on the window run before any other listener
  // of these events, so the page's own handlers see the mark already set or cleared.
  var shown = true;
  window.addEventListener("pagehide", function (e) { if (e.isTrusted) shown = false; }, true);
  window.addEventListener("pageshow", function (e) { if (e.isTrusted) shown = true; }, true);
  function subscribes(detail) {
    try { return JSON.parse(detail).cmd === "plugin:event|listen"; } catch (_) { return false; }
  }
  var inFlight = 0;
  function answer(text) {
    document.dispatchEvent(new CustomEvent("corvantile-ipc-response", { detail: text }));
  }
  function refuse(detail, error) {
    var m = typeof detail === "string" &&
      /^\s*\{\s*"id"\s*:\s*(-?[0-9][0-9.eE+-]{0,31})/.exec(detail.slice(0, 64));
    var id = m ? Number(m[1]) : NaN;
    answer(JSON.stringify({ id: isFinite(id) ? id : null, ok: false, error: error }));
  }
  function ready() {
    document.dispatchEvent(new CustomEvent("corvantile-ipc-ready"));
  }
  document.addEventListener("corvantile-ipc-hello", ready);
  document.addEventListener("corvantile-ipc-request", function (e) {
    var detail = e.detail;
    if (typeof detail !== "string") return refuse(null, "malformed request: not a string");
    if (detail.length > maxChars) return refuse(detail, "request too large");
    // Native code would get the text cut short at a lone surrogate; JSON.stringify
    // escapes them, but a request made by hand may hold one.
    detail = detail.toWellFormed();
    if (inFlight >= maxInFlight) return refuse(detail, "too many pending calls");
    if (!shown && subscribes(detail)) {
      return refuse(detail, "the page has been left: it no longer shows in the window");
    }
    inFlight++;
    channel.postMessage(documentId + "\n" + document.URL + "\n" + detail).then(function (text) {
      inFlight--;
      answer(text);
    }, function (err) {
      inFlight--;
      refuse(detail, "call failed: " + String(err && err.message));
    });
  });
  ready();
})(MAX_CHARS, MAX_IN_FLIGHT);
)JS";

std::string relay_script() {
  std::string text = kRelayScript;
  auto put = [&text](std::string_view name, std::string_view value) {
    text.replace(text.find(name), name.size(), value);
  };
  put("MAX_CHARS", std::to_string(kMaxRequestBytes));
  put("MAX_IN_FLIGHT", std::to_string(kMaxInFlightCalls));
  put("DELIVER", kDeliverFunction);
  return text;
}

struct ChannelData {
  std::weak_ptr<AppCore> core;
  std::string label;
};

// One call waiting for its answer. Used and released on the main thread only; a call
// dropped without an answer is still answered, so the page's promise always settles.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(GRef<JSCContext>::ref(js)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) send(fail(std::string("call dropped")));
    webkit_script_message_reply_unref(reply_);
  }

  void set_id(nlohmann::json id) { id_ = std::move(id); }

  void send(const CommandOutcome& outcome) {
    if (answered_) return;
    answered_ = true;
    nlohmann::json answer = {{"id", id_}, {"ok", outcome.ok()}};
    if (outcome.ok()) {
      answer["value"] = outcome.value();
    } else {
      answer["error"] = outcome.error();
    }
    std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    GRef<JSCValue> value(jsc_value_new_string(js_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> js_;
  nlohmann::json id_;
  bool answered_ = false;
};

struct Envelope {
  std::string document;
  std::string url;
  std::string request;
};

// The relay's message: the sender's document identity, a line feed, its URL, a line
// feed, the request text. Neither the identity nor a URL holds a line feed; one string
// costs less to carry than an array.
std::optional<Envelope> read_envelope(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  char* raw = jsc_value_to_string(value);
  std::string_view text = raw ? raw : "";
  std::optional<Envelope> out;
  size_t first = text.find('\n');
  size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
  if (second != std::string_view::npos && first > 0 && first <= kMaxDocumentIdBytes) {
    out.emplace(Envelope{std::string(text.substr(0, first)),
                         std::string(text.substr(first + 1, second - first - 1)),
                         std::string(text.substr(second + 1))});
  }
  g_free(raw);
  return out;
}

gboolean on_channel_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto core = channel->core.lock();
  WindowState* state = core ? core->window(channel->label) : nullptr;
  if (!state) {
    pending->send(fail(std::string("window not found")));
    return TRUE;
  }
  auto envelope = read_envelope(value);
  if (!envelope) {
    pending->send(fail(std::string("malformed request: not a string")));
    return TRUE;
  }
  ChannelRequest request = decode_channel_request(envelope->request);
  pending->set_id(request.id);
  if (!request.error.empty()) {
    pending->send(fail(request.error));
    return TRUE;
  }
  CallerPage page = caller_page(committed_uri(state->view), envelope->url);
  CommandCall call{request.command, std::move(request.args),
                   state->label,    state->webview_label,
                   state->view,     std::move(envelope->document)};
  dispatch_command(core, std::move(call), page,
                   [pending](const CommandOutcome& outcome) { pending->send(outcome); });
  return TRUE;
}

// Runs in the relay's world; the relay passes `detail` on only when `document` is its own.
std::string delivery_script(const PageTarget& target, std::string_view event,
                            std::string_view payload_json) {
  std::string detail = R"({"event":)" + nlohmann::json(event).dump() + R"(,"ids":)" +
                       nlohmann::json(target.handler_ids).dump() + R"(,"payload":)" +
                       std::string(payload_json) + "}";
  std::string function = std::string("window.") + kDeliverFunction;
  return function + "&&" + function + "(" + nlohmann::json(target.document).dump() + "," +
         nlohmann::json(detail).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ");";
}

}  // namespace

void deliver_to_pages(AppCore& core, const std::string& event, const std::string& payload_json,
                      const std::string* target_label) {
  for (const PageTarget& target : core.events.page_listeners(event)) {
    if (target_label) {
      WindowState* state = core.window_of(target.view);
      if (!state || state->label != *target_label) continue;
    }
    std::string script = delivery_script(target, event, payload_json);
    webkit_web_view_evaluate_javascript(target.view, script.c_str(),
                                        static_cast<gssize>(script.size()), kWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void attach_page_channel(const std::shared_ptr<AppCore>& core, WebKitUserContentManager* ucm,
                         const std::string& window_label) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, kWorld);
  std::string relay_text = relay_script();
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, relay);
  webkit_user_script_unref(relay);
  WebKitUserScript* ipc =
      webkit_user_script_new(kPageIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, ipc);
  webkit_user_script_unref(ipc);
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect_data(
      ucm, signal.c_str(), G_CALLBACK(on_channel_message), new ChannelData{core, window_label},
      [](gpointer p, GClosure*) { delete static_cast<ChannelData*>(p); }, GConnectFlags(0));
}

}  // namespace corv::shell
