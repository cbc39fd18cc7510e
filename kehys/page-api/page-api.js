"use strict";
// The framework's page API: one global object, __KEHYS__, with twelve modules. core.invoke(command,
// args) calls a native command and resolves with its value or rejects with its error; the other
// modules are thin layers over it.
(function () {
  const labelText = "__KEHYS_WINDOW_LABEL__";
  if (window.__KEHYS__) return;
  // The native side fills in the label of the window this page runs in.
  const currentLabel = labelText === "__KEHYS_" + "WINDOW_LABEL__" ? null : labelText;

  function encodeArgs(args) {
    if (args instanceof ArrayBuffer) return { __kehysRaw: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { __kehysRaw: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return args === undefined ? {} : args;
  }

  function settle(text) {
    const reply = JSON.parse(text);
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw reply && "value" in reply ? reply.value : "no reply from the native side";
  }

  // The bridge's own script, out of this page's reach, takes each call as a "kehys:call" event
  // on the document: the call's number, the command and the arguments as JSON text, one line
  // each (JSON text holds no line break, and the engine's own serialisation does not keep key
  // order). Its answer comes back as a "kehys:reply" event with the number and the reply text.
  const pending = new Map();
  let nextCall = 1;
  document.addEventListener("kehys:reply", (event) => {
    const detail = event.detail;
    const cut = typeof detail === "string" ? detail.indexOf("\n") : -1;
    const call = cut < 0 ? undefined : pending.get(detail.slice(0, cut));
    if (!call) return;
    pending.delete(detail.slice(0, cut));
    try {
      call.resolve(settle(detail.slice(cut + 1)));
    } catch (error) {
      call.reject(error);
    }
  });

  function send(cmd, args) {
    let detail;
    const id = String(nextCall++);
    try {
      const text = JSON.stringify(encodeArgs(args));
      detail = id + "\n" + String(cmd) + "\n" + (text === undefined ? "{}" : text);
    } catch (error) {
      return Promise.reject(error);
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const event = new CustomEvent("kehys:call", { detail, cancelable: true });
      // Not taken: no bridge script runs in this document (a frame, or a page outside a window).
      if (document.dispatchEvent(event)) {
        pending.delete(id);
        reject("the native bridge is not available");
      }
    });
  }

  // A page's own tests may stand in for the native side.
  let mock = null;
  function invoke(cmd, args) {
    if (!mock) return send(cmd, args);
    const handler = mock;
    return new Promise((resolve) => resolve(handler(cmd, args === undefined ? {} : args)));
  }
  const core = Object.freeze({ invoke });

  const mocks = Object.freeze({
    mockIPC(handler) {
      if (typeof handler !== "function") throw new TypeError("mockIPC expects a function");
      mock = handler;
    },
    clearMocks() {
      mock = null;
    },
  });

  // Display units: values in logical (scale-independent) or physical (device) pixels.
  class LogicalSize {
    constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); }
    toLogical() { return this; }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
    toPhysical() { return this; }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); }
    toLogical() { return this; }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
    toPhysical() { return this; }
  }
  const dpi = Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });
  const size = (v) => new PhysicalSize(v.width, v.height);
  const position = (v) => new PhysicalPosition(v.x, v.y);
  const monitor = (m) => m && { name: m.name, position: position(m.position), size: size(m.size), scaleFactor: m.scaleFactor };

  const app = Object.freeze({
    getName: () => invoke("plugin:app|name"),
    getVersion: () => invoke("plugin:app|version"),
    getIdentifier: () => invoke("plugin:app|identifier"),
    getKehysVersion: () => invoke("plugin:app|kehys_version"),
    getBundleType: () => invoke("plugin:app|bundle_type"),
    supportsMultipleWindows: () => invoke("plugin:app|supports_multiple_windows"),
    registerListener: (event) => invoke("plugin:app|register_listener", { event }),
    removeListener: (event) => invoke("plugin:app|remove_listener", { event }),
  });

  // Events: a fresh page instance per load, so the native side can forget a gone page's handlers.
  // Drawn at the first listen: the engine's first use of its random source costs milliseconds,
  // which pages that never listen should not pay while they load.
  let page = null;
  const pageId = () =>
    page || (page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join(""));
  const handlers = new Map();
  let nextHandler = 1;
  async function listen(eventName, handler) {
    if (typeof handler !== "function") throw new TypeError("listen expects a handler function");
    const id = nextHandler++;
    handlers.set(id, handler);
    try {
      await invoke("plugin:event|listen", { event: eventName, page: pageId(), handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      handlers.delete(id);
      return invoke("plugin:event|unlisten", { event: eventName, page: pageId(), handler: id });
    };
  }
  async function once(eventName, handler) {
    let stop = null;
    let fired = false;
    stop = await listen(eventName, (event) => {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(event);
    });
    if (fired) stop();
    return stop;
  }
  // One record a window: every handler of this page that it names gets the event.
  function deliver(record) {
    if (!record || page === null || record.page !== page || !Array.isArray(record.handlers)) return;
    for (const id of record.handlers) {
      const handler = handlers.get(id);
      if (!handler) continue;
      try {
        handler({ event: record.event, payload: record.payload, source: record.source });
      } catch (error) {
        // As if each handler had been called on its own: the others still hear the event.
        setTimeout(() => { throw error; });
      }
    }
  }
  const event = Object.freeze({
    listen,
    once,
    emit: (eventName, payload) => invoke("plugin:event|emit", { event: eventName, payload }),
    emitTo: (target, eventName, payload) => invoke("plugin:event|emit_to", { target, event: eventName, payload }),
  });

  function bytesOf(data) {
    if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    return Array.from(data);
  }
  class Image {
    constructor(rid) { this.rid = rid; }
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba: bytesOf(rgba), width, height }));
    }
    static async fromBytes(bytes) { return new Image(await invoke("plugin:image|from_bytes", { bytes: bytesOf(bytes) })); }
    static async fromPath(path) { return new Image(await invoke("plugin:image|from_path", { path })); }
    async rgba() { return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid })); }
    async size() { return size(await invoke("plugin:image|size", { rid: this.rid })); }
    close() { return invoke("plugin:resources|close", { rid: this.rid }); }
  }
  const image = Object.freeze({ Image });

  // Menus and tray icons: each call reaches its native command, which may refuse it here.
  function resourceClass(plugin, methods) {
    const Class = class {
      constructor(rid) { this.rid = rid; }
      close() { return invoke("plugin:resources|close", { rid: this.rid }); }
    };
    for (const [method, command] of Object.entries(methods)) {
      Class.prototype[method] = function (options) {
        return invoke("plugin:" + plugin + "|" + command, Object.assign({ rid: this.rid }, options));
      };
    }
    return Class;
  }
  const Menu = resourceClass("menu", {
    append: "append", prepend: "prepend", insert: "insert", remove: "remove", removeAt: "remove_at",
    items: "items", get: "get", popup: "popup", setAsAppMenu: "set_as_app_menu",
    setAsWindowMenu: "set_as_window_menu", setAsWindowsMenuForNSApp: "set_as_windows_menu_for_nsapp",
    setAsHelpMenuForNSApp: "set_as_help_menu_for_nsapp", text: "text", setText: "set_text",
    isEnabled: "is_enabled", setEnabled: "set_enabled", setAccelerator: "set_accelerator",
    isChecked: "is_checked", setChecked: "set_checked", setIcon: "set_icon",
  });
  Menu.new = async (options) => new Menu(await invoke("plugin:menu|new", options || {}));
  Menu.default = async () => new Menu(await invoke("plugin:menu|create_default"));
  const menu = Object.freeze({ Menu });

  const TrayIcon = resourceClass("tray", {
    setIcon: "set_icon", setMenu: "set_menu", setTooltip: "set_tooltip", setTitle: "set_title",
    setVisible: "set_visible", setTempDirPath: "set_temp_dir_path",
    setIconAsTemplate: "set_icon_as_template", setIconWithAsTemplate: "set_icon_with_as_template",
    setShowMenuOnLeftClick: "set_show_menu_on_left_click",
  });
  TrayIcon.new = async (options) => new TrayIcon(await invoke("plugin:tray|new", options || {}));
  TrayIcon.getById = async (id) => {
    const rid = await invoke("plugin:tray|get_by_id", { id });
    return rid === null ? null : new TrayIcon(rid);
  };
  TrayIcon.removeById = (id) => invoke("plugin:tray|remove_by_id", { id });
  const tray = Object.freeze({ TrayIcon });

  const directories = ["home", "config", "data", "localData", "cache", "state", "runtime", "temp",
    "desktop", "document", "download", "music", "picture", "public", "template", "video",
    "appConfig", "appData", "appCache", "appLocalData"];
  const resolveDirectory = (directory, path) => invoke("plugin:path|resolve_directory", { directory, path });
  const path = {
    sep: "/",
    delimiter: ":",
    resolveDirectory,
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    normalize: (path) => invoke("plugin:path|normalize", { path }),
    join: (...paths) => invoke("plugin:path|join", { paths }),
    dirname: (path) => invoke("plugin:path|dirname", { path }),
    extname: (path) => invoke("plugin:path|extname", { path }),
    basename: (path, ext) => invoke("plugin:path|basename", { path, ext }),
    isAbsolute: (path) => invoke("plugin:path|is_absolute", { path }),
  };
  for (const name of directories) path[name + "Dir"] = () => resolveDirectory(name);
  Object.freeze(path);

  // Windows by label; each window holds one webview with the same label.
  class Window {
    constructor(label) { this.label = label; }
    _query(command, convert) {
      return invoke("plugin:window|" + command, { label: this.label }).then(convert || ((v) => v));
    }
    title() { return this._query("title"); }
    scaleFactor() { return this._query("scale_factor"); }
    innerPosition() { return this._query("inner_position", position); }
    outerPosition() { return this._query("outer_position", position); }
    innerSize() { return this._query("inner_size", size); }
    outerSize() { return this._query("outer_size", size); }
    isFullscreen() { return this._query("is_fullscreen"); }
    isMinimized() { return this._query("is_minimized"); }
    isMaximized() { return this._query("is_maximized"); }
    isFocused() { return this._query("is_focused"); }
    isDecorated() { return this._query("is_decorated"); }
    isResizable() { return this._query("is_resizable"); }
    isMaximizable() { return this._query("is_maximizable"); }
    isMinimizable() { return this._query("is_minimizable"); }
    isClosable() { return this._query("is_closable"); }
    isVisible() { return this._query("is_visible"); }
    isEnabled() { return this._query("is_enabled"); }
    isAlwaysOnTop() { return this._query("is_always_on_top"); }
    theme() { return this._query("theme"); }
    currentMonitor() { return this._query("current_monitor", monitor); }
    toggleMaximize() { return this._query("internal_toggle_maximize"); }
    activityName() { return this._query("activity_name"); }
    sceneIdentifier() { return this._query("scene_identifier"); }
  }
  const windowModule = Object.freeze({
    Window,
    getCurrentWindow: () => new Window(currentLabel),
    getAllWindows: async () => (await invoke("plugin:window|get_all_windows")).map((label) => new Window(label)),
    primaryMonitor: async () => monitor(await invoke("plugin:window|primary_monitor")),
    availableMonitors: async () => (await invoke("plugin:window|available_monitors")).map(monitor),
    monitorFromPoint: async (x, y) => monitor(await invoke("plugin:window|monitor_from_point", { x, y })),
    cursorPosition: async () => position(await invoke("plugin:window|cursor_position")),
  });

  const webviewMethods = {
    position() { return invoke("plugin:webview|webview_position", { label: this.label }).then(position); },
    size() { return invoke("plugin:webview|webview_size", { label: this.label }).then(size); },
    toggleDevtools() { return invoke("plugin:webview|internal_toggle_devtools", { label: this.label }); },
  };
  class Webview {
    constructor(label) { this.label = label; }
  }
  Object.assign(Webview.prototype, webviewMethods);
  const webview = Object.freeze({
    Webview,
    getCurrentWebview: () => new Webview(currentLabel),
    getAllWebviews: async () => (await invoke("plugin:webview|get_all_webviews")).map((v) => new Webview(v.label)),
  });

  // A window and its webview as one object: the window's queries plus the webview's.
  class WebviewWindow extends Window {}
  Object.assign(WebviewWindow.prototype, webviewMethods);
  const webviewWindow = Object.freeze({
    WebviewWindow,
    getCurrentWebviewWindow: () => new WebviewWindow(currentLabel),
    getAllWebviewWindows: async () =>
      (await invoke("plugin:webview|get_all_webviews")).map((v) => new WebviewWindow(v.windowLabel)),
  });

  const api = { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: windowModule };
  Object.defineProperty(api, "__deliver", { value: deliver, enumerable: false });
  Object.defineProperty(window, "__KEHYS__", {
    value: Object.freeze(api),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
