"use strict";
// The bridge's own script, in a script world of its own in top-level frames only. The page's
// scripts cannot see this world's message channel nor change its view of the document's
// address: they hand a call over as a "kehys:call" event on the document, and this script posts
// it with the address of the document it runs in. The native side checks that address against
// the document its view has committed, so a call from a document that is being replaced, or
// from any frame, never passes as another document's.
(() => {
  const channel = window.webkit.messageHandlers.kehys;
  const reply = (id, text) =>
    document.dispatchEvent(new CustomEvent("kehys:reply", { detail: id + "\n" + text }));
  document.addEventListener("kehys:call", (event) => {
    const detail = event.detail;
    const cut = typeof detail === "string" ? detail.indexOf("\n") : -1;
    if (cut < 0) return;
    // Tells the page API, synchronously, that the call was taken.
    event.preventDefault();
    const id = detail.slice(0, cut);
    channel.postMessage(location.href + detail.slice(cut)).then(
      (text) => reply(id, text),
      (error) => reply(id, JSON.stringify({ ok: false, value: String(error) })));
  });
})();
