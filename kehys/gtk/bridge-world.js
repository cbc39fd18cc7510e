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
// names, a call too long to carry, and a call that would make the calls awaiting an answer hold
// more text than the budget. The native side still decides every call that is posted.
(() => {
  const channel = window.webkit.messageHandlers.kehys;
  // Fixed for the document's life (a sandbox policy applies before any script runs).
  const origin = self.origin;
  // Filled in by the native side: the origins that some grant names (null: any may be), the
  // middle of its refusal text, the longest message and the budget of text awaiting answers,
  // each with its refusal.
  const granted = __KEHYS_GRANTED_ORIGINS__;
  const notAllowed = __KEHYS_NOT_ALLOWED__;
  const limit = __KEHYS_MAX_CALL_LENGTH__;
  const tooLong = JSON.stringify({ ok: false, value: __KEHYS_CALL_TOO_LONG__ });
  const budget = __KEHYS_MAX_TEXT_IN_FLIGHT__;
  const overBudget = JSON.stringify({ ok: false, value: __KEHYS_TOO_MUCH_IN_FLIGHT__ });
  const mayCall = granted === null || granted.includes(origin);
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
    const message = origin + "\n" + location.href + detail.slice(cut);
    const length = message.length;
    if (length > limit) return reply(id, tooLong);
    if (inFlight + length > budget) return reply(id, overBudget);
    inFlight += length;
    const answer = (text) => {
      inFlight -= length;
      reply(id, text);
    };
    channel.postMessage(message).then(answer, (error) =>
      answer(JSON.stringify({ ok: false, value: String(error) })));
  });
})();
