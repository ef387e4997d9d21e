(function () {
  "use strict";
  var ipc = window.__CORVANTILE_IPC__;
  if (!ipc || window.__CORVANTILE__) return;
  function invoke(cmd, args) { return ipc.invoke(cmd, args); }
  function command(plugin, name) {
    return function (args) { return invoke("plugin:" + plugin + "|" + name, args); };
  }
  function commands(plugin, names) {
    var part = {};
    names.forEach(function (pair) { part[pair[0]] = command(plugin, pair[1]); });
    return Object.freeze(part);
  }

  function unlisten(event, id) {
    ipc.unregisterHandler(id);
    return invoke("plugin:event|unlisten", { event: event, handler: id });
  }
  function listen(event, handler) {
    // A late delivery meant for another page's handler of the same id is ignored.
    var id = ipc.registerHandler(function (e) { if (e.event === event) handler(e); });
    return invoke("plugin:event|listen", { event: event, handler: id }).then(
      function () { return function () { return unlisten(event, id); }; },
      function (err) { ipc.unregisterHandler(id); throw err; });
  }
  function once(event, handler) {
    var stop = null;
    return listen(event, function (e) {
      if (stop) stop();
      handler(e);
    }).then(function (fn) { stop = fn; return fn; });
  }
  var event = Object.freeze({
    listen: listen,
    once: once,
    emit: function (name, payload) {
      return invoke("plugin:event|emit", { event: name, payload: payload });
    },
    emitTo: function (target, name, payload) {
      return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
    }
  });

  var core = Object.freeze({
    invoke: invoke,
    transformCallback: function (fn) { return ipc.registerHandler(fn); },
    isNative: function () { return true; }
  });

  var app = commands("app", [["getVersion", "version"], ["getName", "name"],
    ["getIdentifier", "identifier"], ["getPlatformVersion", "platform_version"],
    ["getBundleType", "bundle_type"], ["supportsMultipleWindows", "supports_multiple_windows"],
    ["show", "app_show"], ["hide", "app_hide"], ["setTheme", "set_app_theme"],
    ["defaultWindowIcon", "default_window_icon"], ["setDockVisibility", "set_dock_visibility"],
    ["fetchDataStoreIdentifiers", "fetch_data_store_identifiers"],
    ["removeDataStore", "remove_data_store"]]);

  function Size(width, height) { return Object.freeze({ width: width, height: height }); }
  function Position(x, y) { return Object.freeze({ x: x, y: y }); }
  var dpi = Object.freeze({
    LogicalSize: function (w, h) { return Size(w, h); },
    PhysicalSize: function (w, h) { return Size(w, h); },
    LogicalPosition: function (x, y) { return Position(x, y); },
    PhysicalPosition: function (x, y) { return Position(x, y); },
    toLogical: function (size, scale) { return Size(size.width / scale, size.height / scale); },
    toPhysical: function (size, scale) { return Size(size.width * scale, size.height * scale); }
  });

  var image = commands("image", [["create", "new"], ["fromBytes", "from_bytes"],
    ["fromPath", "from_path"], ["rgba", "rgba"], ["size", "size"]]);
  var menu = commands("menu", [["create", "new"], ["append", "append"], ["prepend", "prepend"],
    ["insert", "insert"], ["remove", "remove"], ["removeAt", "remove_at"], ["items", "items"],
    ["get", "get"], ["popup", "popup"], ["createDefault", "create_default"],
    ["setAsAppMenu", "set_as_app_menu"], ["setAsWindowMenu", "set_as_window_menu"],
    ["text", "text"], ["setText", "set_text"], ["isEnabled", "is_enabled"],
    ["setEnabled", "set_enabled"], ["setAccelerator", "set_accelerator"],
    ["isChecked", "is_checked"], ["setChecked", "set_checked"], ["setIcon", "set_icon"]]);
  var path = commands("path", [["resolveDirectory", "resolve_directory"],
    ["resolve", "resolve"], ["normalize", "normalize"], ["join", "join"],
    ["dirname", "dirname"], ["extname", "extname"], ["basename", "basename"],
    ["isAbsolute", "is_absolute"]]);
  var tray = commands("tray", [["create", "new"], ["getById", "get_by_id"],
    ["removeById", "remove_by_id"], ["setIcon", "set_icon"], ["setMenu", "set_menu"],
    ["setTooltip", "set_tooltip"], ["setTitle", "set_title"], ["setVisible", "set_visible"],
    ["setTempDirPath", "set_temp_dir_path"], ["setIconAsTemplate", "set_icon_as_template"],
    ["setShowMenuOnLeftClick", "set_show_menu_on_left_click"]]);
  var webview = commands("webview", [["getAll", "get_all_webviews"],
    ["position", "webview_position"], ["size", "webview_size"],
    ["toggleDevtools", "internal_toggle_devtools"], ["create", "create_webview"],
    ["close", "webview_close"], ["show", "webview_show"], ["hide", "webview_hide"],
    ["setFocus", "set_webview_focus"], ["setZoom", "set_webview_zoom"], ["print", "print"]]);

  var CLOSE_REQUESTED = "window://close-requested";
  function windowObject(label) {
    function call(name, args) {
      var merged = Object.assign({ label: label }, args || {});
      return invoke("plugin:window|" + name, merged);
    }
    var names = ["show", "hide", "close", "destroy", "center", "maximize", "minimize",
      "unmaximize", "unminimize", "title", "scale_factor", "inner_size", "outer_size",
      "inner_position", "outer_position", "is_visible", "is_focused", "is_maximized",
      "is_minimized", "is_fullscreen", "is_decorated", "is_resizable", "theme",
      "set_focus", "set_title", "set_size", "set_position", "request_user_attention",
      "start_dragging", "start_resize_dragging", "toggle_maximize", "internal_toggle_maximize"];
    var win = { label: label };
    names.forEach(function (name) {
      var camel = name.replace(/_([a-z])/g, function (_, c) { return c.toUpperCase(); });
      win[camel] = function (args) { return call(name, args); };
    });
    // While subscribed, a close request from the desktop comes here; the window is
    // destroyed afterwards unless the handler prevents it.
    win.onCloseRequested = function (handler) {
      return listen(CLOSE_REQUESTED, function () {
        var prevented = false;
        var evt = { preventDefault: function () { prevented = true; } };
        Promise.resolve(handler(evt)).then(function () {
          if (!prevented) return call("destroy");
        }).catch(function (err) { console.error(err); });
      });
    };
    return Object.freeze(win);
  }
  var windowPart = Object.freeze({
    getCurrent: function () { return windowObject("main"); },
    getAll: command("window", "get_all_windows"),
    currentMonitor: command("window", "current_monitor"),
    primaryMonitor: command("window", "primary_monitor"),
    availableMonitors: command("window", "available_monitors"),
    cursorPosition: command("window", "cursor_position")
  });
  var webviewWindow = Object.freeze({
    getCurrent: function () { return windowObject("main"); },
    create: command("webview", "create_webview_window")
  });
  var mocks = Object.freeze({
    // Tests of a page can replace answers to native calls; nothing is mocked by default.
    clearMocks: function () {}
  });

  // Each part is read-only, but the object stays extensible: the deep-link,
  // notification and opener scripts add their parts to it afterwards.
  var api = {};
  var parts = {
    core: core, event: event, app: app, dpi: dpi, image: image, menu: menu, path: path,
    tray: tray, webview: webview, window: windowPart, webviewWindow: webviewWindow,
    mocks: mocks
  };
  Object.keys(parts).forEach(function (name) {
    Object.defineProperty(api, name, {
      value: parts[name], writable: false, configurable: false, enumerable: true
    });
  });
  Object.defineProperty(window, "__CORVANTILE__", {
    value: api, writable: false, configurable: false, enumerable: false
  });
})();
