if (window.__CORVANTILE__) Object.defineProperty(window.__CORVANTILE__, "deepLink", { value: (function () {
  var core = window.__CORVANTILE__.core;
  var event = window.__CORVANTILE__.event;
  return Object.freeze({
    getCurrent: function () { return core.invoke("plugin:deep-link|get_current", {}); },
    onOpenUrl: function (handler) {
      return event.listen("deep-link://new-url", function (e) { handler(e.payload); });
    },
    isRegistered: function (scheme) {
      return core.invoke("plugin:deep-link|is_registered", { protocol: scheme });
    },
    register: function (scheme) {
      return core.invoke("plugin:deep-link|register", { protocol: scheme });
    },
    unregister: function (scheme) {
      return core.invoke("plugin:deep-link|unregister", { protocol: scheme });
    }
  });
})(), writable: false, configurable: false, enumerable: false });
