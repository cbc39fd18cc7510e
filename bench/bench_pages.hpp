// The benchmark pages both programs serve; each program adds its own `report(result)` and what
// the body names (the bridge's `call(i)`, a round trip that answers i) before the shared body.
#pragma once

#include <string>
#include <string_view>

namespace bench {

// Round trips: 100 to warm up, 1,000 one after another, then rounds of 100 at once. Each answer
// must be its own call's; `inOrder` says whether the answers also arrived in call order.
inline constexpr std::string_view kBridgeBody = R"(
const settle = async () => {
  for (let i = 0; i < 100; i++) await call(i);
  let mismatched = 0;
  let start = performance.now();
  for (let i = 0; i < 1000; i++) if ((await call(i)) !== i) mismatched++;
  const sequentialMs = performance.now() - start;
  // Twenty rounds of 100 at once: one round is too short for the page's millisecond clock.
  let lost = 0;
  let inOrder = true;
  start = performance.now();
  for (let round = 0; round < 20; round++) {
    const arrival = [];
    const all = [];
    for (let i = 0; i < 100; i++) all.push(call(i).then((v) => { arrival.push(i); return v; }));
    const results = await Promise.allSettled(all);
    lost += results.filter((r) => r.status !== "fulfilled").length;
    results.forEach((r, i) => { if (r.status === "fulfilled" && r.value !== i) mismatched++; });
    inOrder = inOrder && arrival.every((v, i) => v === i);
  }
  const concurrentMs = (performance.now() - start) / 20;
  await report({ sequentialMs, concurrentMs, lost, mismatched, inOrder });
};
settle().catch((e) => report({ error: String(e) }));
)";

// A 1000 x 1000 RGBA image made from the page's pixels and read back, three times after a small
// one that warms the same paths up; each program adds `makeImage(pixels, width, height)`,
// `readBack(image)` (the pixels as a Uint8Array) and `closeImage(image)`. Each figure is the
// median of the three, timed from just before the call's text is built to its answer in the
// page. Three, not more: one call of the shell's takes seconds on a busy machine, and five runs
// of the mode should stay near a minute.
inline constexpr std::string_view kImagesBody = R"(
const sized = (side) => {
  const pixels = new Uint8Array(side * side * 4);
  // Numbers of one to three digits, as real pixels give, for the call's text.
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) & 255;
  return pixels;
};
const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
const same = (a, b) => {
  if (!(a instanceof Uint8Array) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};
const round = async (pixels, side) => {
  let start = performance.now();
  const image = await makeImage(pixels, side, side);
  const newMs = performance.now() - start;
  start = performance.now();
  const back = await readBack(image);
  const rgbaMs = performance.now() - start;
  await closeImage(image);
  return { newMs, rgbaMs, same: same(back, pixels) };
};
const settle = async () => {
  let wrong = (await round(sized(64), 64)).same ? 0 : 1;
  const pixels = sized(1000);
  const newAll = [];
  const rgbaAll = [];
  for (let i = 0; i < 3; i++) {
    const r = await round(pixels, 1000);
    newAll.push(r.newMs);
    rgbaAll.push(r.rgbaMs);
    if (!r.same) wrong++;
  }
  await report({ newMs: median(newAll), rgbaMs: median(rgbaAll), wrong, newAll, rgbaAll });
};
settle().catch((e) => report({ error: String(e) }));
)";

inline std::string page_with(std::string_view prelude, std::string_view body) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title>";
  page += "<script type=\"module\">";
  page += prelude;
  page += body;
  page += "</script></head><body>bench</body></html>";
  return page;
}

}  // namespace bench
