if (window.__CORVANTILE__) Object.defineProperty(window.__CORVANTILE__, "opener", { value: (function () {
  var core = window.__CORVANTILE__.core;
  return Object.freeze({
    openUrl: function (url, openWith) {
      return core.invoke("plugin:opener|open_url", { url: String(url), with: openWith });
    },
    openPath: function (path, openWith) {
      return core.invoke("plugin:opener|open_path", { path: String(path), with: openWith });
    },
    revealItemInDir: function (path) {
      return core.invoke("plugin:opener|reveal_item_in_dir", { path: String(path) });
    }
  });
})(), writable: false, configurable: false, enumerable: false });
