"use strict";
// The bridge's own script, in a script world of its own in top-level frames only. The page's
// scripts cannot see this world's message channel nor change its view of the document's origin
// and address: they hand a call over as a "kehys:call" event on the document, and this script
// posts it with the origin and the address of the document it runs in. The native side checks
// them against the document its view has committed, so a call from a document that is being
// replaced, from a document without an origin of its own, or from any frame, never passes as
// another document's.
(() => {
  const channel = window.webkit.messageHandlers.kehys;
  // Fixed for the document's life (a sandbox policy applies before any script runs).
  const origin = self.origin;
  // Filled in by the native side: the longest message and the refusal of a longer one.
  const limit = __KEHYS_MAX_CALL_LENGTH__;
  const tooLong = JSON.stringify({ ok: false, value: __KEHYS_CALL_TOO_LONG__ });
  const reply = (id, text) =>
    document.dispatchEvent(new CustomEvent("kehys:reply", { detail: id + "\n" + text }));
  document.addEventListener("kehys:call", (event) => {
    const detail = event.detail;
    const cut = typeof detail === "string" ? detail.indexOf("\n") : -1;
    if (cut < 0) return;
    // Tells the page API, synchronously, that the call was taken.
    event.preventDefault();
    const id = detail.slice(0, cut);
    const message = origin + "\n" + location.href + detail.slice(cut);
    // Never posted: a copy of it would cost the native side as much again.
    if (message.length > limit) return reply(id, tooLong);
    channel.postMessage(message).then(
      (text) => reply(id, text),
      (error) => reply(id, JSON.stringify({ ok: false, value: String(error) })));
  });
})();
