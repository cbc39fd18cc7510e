"use strict";
// The framework's page API: one global object, __KEHYS__, whose core.invoke(command, args)
// calls a native command and resolves with its value or rejects with its error.
(function () {
  const invokeKey = "__KEHYS_INVOKE_KEY__";
  if (window.__KEHYS__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kehys;

  function encodeArgs(args) {
    if (args instanceof ArrayBuffer) return { __kehysRaw: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { __kehysRaw: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return args === undefined ? {} : args;
  }

  async function invoke(cmd, args) {
    if (!channel) throw "the native bridge is not available";
    // Sent as JSON text: the engine's own message serialisation does not keep key order.
    const message = JSON.stringify({ key: invokeKey, cmd: String(cmd), args: encodeArgs(args) });
    const reply = JSON.parse(await channel.postMessage(message));
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw reply && "value" in reply ? reply.value : "no reply from the native side";
  }

  const core = Object.freeze({ invoke });
  Object.defineProperty(window, "__KEHYS__", {
    value: Object.freeze({ core }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
