// The benchmark pages both programs serve; each adds its own `call(i)` (a round trip that
// answers i) and `report(result)` before the shared body.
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

inline std::string page_with(std::string_view prelude, std::string_view body) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title>";
  page += "<script type=\"module\">";
  page += prelude;
  page += body;
  page += "</script></head><body>bench</body></html>";
  return page;
}

}  // namespace bench
