"use strict";
// The bridge's own script, in a script world of its own in top-level frames only. The page's
// scripts cannot see this world's message channel nor change its view of the document's origin
// and address: they hand a call over as a "kehys:call" event on the document, and this script
// posts it with the origin and the address of the document it runs in. The native side checks
// them against the document its view has committed, so a call from a document that is being
// replaced, from a document without an origin of its own, or from any frame, never passes as
// another document's.
//
// What is posted is copied into the native side before anything there can refuse it, so this
// script refuses first what the native side would: a call from a document whose origin no grant
// names, a call too long to carry, and a call that would make the document's calls awaiting an
// answer hold more bytes than the budget. The native side still decides every call that is
// posted, and keeps the same budget for the whole view, whichever of its documents made the
// calls: a long call is announced by its size first, and crosses only once the view has room.
(() => {
  const channel = window.webkit.messageHandlers.kehys;
  // Fixed for the document's life (a sandbox policy applies before any script runs).
  const origin = self.origin;
  // Filled in by the native side: the origins that some grant names (null: any may be), the
  // middle of its refusal text, the longest message and the budget of bytes awaiting answers,
  // each with its refusal, and the length from which a call is announced.
  const granted = __KEHYS_GRANTED_ORIGINS__;
  const notAllowed = __KEHYS_NOT_ALLOWED__;
  const limit = __KEHYS_MAX_CALL_BYTES__;
  const tooLong = JSON.stringify({ ok: false, value: __KEHYS_CALL_TOO_LONG__ });
  const budget = __KEHYS_MAX_BYTES_IN_FLIGHT__;
  const overBudget = JSON.stringify({ ok: false, value: __KEHYS_TOO_MUCH_IN_FLIGHT__ });
  const reserveFrom = __KEHYS_RESERVE_FROM__;
  const mayCall = granted === null || granted.includes(origin);
  const nonAscii = /[^\x00-\x7f]/;
  const asciiRuns = /[\x00-\x7f]+/g;
  const nonAsciiRuns = /[^\x00-\x7f]+/g;
  // A run at a time: one call per run, not per character, keeps long texts quick.
  const escapeRun = (run) => {
    let out = "";
    for (let i = 0; i < run.length; i++)
      out += "\\u" + (0x10000 + run.charCodeAt(i)).toString(16).slice(1);
    return out;
  };
  let inFlight = 0;
  const reply = (id, text) =>
    document.dispatchEvent(new CustomEvent("kehys:reply", { detail: id + "\n" + text }));
  document.addEventListener("kehys:call", (event) => {
    const detail = event.detail;
    const cut = typeof detail === "string" ? detail.indexOf("\n") : -1;
    if (cut < 0) return;
    // Tells the page API, synchronously, that the call was taken.
    event.preventDefault();
    const id = detail.slice(0, cut);
    if (!mayCall) {
      const end = detail.indexOf("\n", cut + 1);
      const command = detail.slice(cut + 1, end < 0 ? undefined : end);
      return reply(id, JSON.stringify({ ok: false, value: command + notAllowed + location.href }));
    }
    let message = origin + "\n" + location.href + detail.slice(cut);
    if (message.length > limit) return reply(id, tooLong);
    // Posted as ASCII, every other character as its six-character JSON escape (the arguments
    // are JSON, and the lines before them ASCII already): its length in characters is then its
    // length in bytes, which the native side reads before it copies any of it. Its size is known
    // before anything is escaped.
    const wide = nonAscii.test(message);
    const size = wide ? message.length + 5 * message.replace(asciiRuns, "").length : message.length;
    if (size > limit) return reply(id, tooLong);
    if (inFlight + size > budget) return reply(id, overBudget);
    if (wide) message = message.replace(nonAsciiRuns, escapeRun);
    inFlight += size;
    const answer = (text) => {
      inFlight -= size;
      reply(id, text);
    };
    const failed = (error) => answer(JSON.stringify({ ok: false, value: String(error) }));
    const send = () => channel.postMessage(message).then(answer, failed);
    if (size < reserveFrom) return send();
    // The view's room, which this document's count cannot know of (an earlier document of the
    // view may have calls awaiting their answers): set aside before the call crosses.
    channel.postMessage(size).then((text) => (JSON.parse(text).ok ? send() : answer(text)), failed);
  });
})();
