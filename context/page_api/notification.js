if (window.__CORVANTILE__) Object.defineProperty(window.__CORVANTILE__, "notification", { value: (function () {
  var core = window.__CORVANTILE__.core;
  var event = window.__CORVANTILE__.event;
  function call(name, args) { return core.invoke("plugin:notification|" + name, args || {}); }
  return Object.freeze({
    isPermissionGranted: function () { return call("is_permission_granted"); },
    requestPermission: function () { return call("request_permission"); },
    permissionState: function () { return call("permission_state"); },
    checkPermissions: function () { return call("check_permissions"); },
    sendNotification: function (options) {
      var opts = typeof options === "string" ? { title: options } : options;
      return call("notify", { options: opts });
    },
    show: function (options) { return call("show", { options: options }); },
    batch: function (notifications) { return call("batch", { notifications: notifications }); },
    registerActionTypes: function (types) { return call("register_action_types", { types: types }); },
    pending: function () { return call("get_pending"); },
    cancel: function (ids) { return call("cancel", { notifications: ids }); },
    active: function () { return call("get_active"); },
    removeActive: function (items) { return call("remove_active", { notifications: items }); },
    createChannel: function (channel) { return call("create_channel", channel); },
    removeChannel: function (id) { return call("delete_channel", { id: id }); },
    channels: function () { return call("list_channels"); },
    registerListener: function (name) { return call("register_listener", { event: name }); },
    onNotificationReceived: function (handler) {
      return event.listen("notification://received", function (e) { handler(e.payload); });
    },
    onAction: function (handler) {
      return event.listen("notification://action", function (e) { handler(e.payload); });
    },
    Importance: Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
    Visibility: Object.freeze({ Secret: -1, Private: 0, Public: 1 })
  });
})(), writable: false, configurable: false, enumerable: false });
