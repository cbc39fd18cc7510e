#!/usr/bin/env bash
# Builds the benchmarks with optimisation, runs every one side by side with its baseline under a
# throw-away display, and prints one table (min / median / max over RUNS runs, default 5).
#   scripts/bench.sh [RUNS] [SECTIONS]   SECTIONS: some of startup,bridge,images,accounts,micro
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs < 5)); then
  echo "usage: scripts/bench.sh [RUNS] [SECTIONS]   (RUNS at least 5)" >&2
  exit 2
fi

"$here/scripts/install-deps.sh"
# What the benchmarks add to the build's own packages.
missing=()
for p in libbenchmark-dev libcpp-httplib-dev chromium xvfb; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTOVARINE_BENCH=ON \
  -DPELTOVARINE_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_runner shell_harness bare_webview micro_bench account_call_bench

KEHYS_FORCE_XVFB=1 exec "$here/scripts/with-display.sh" "$build/bench/bench_runner" "$build/bench" "$runs" ${2:+"$2"}
