#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer, then every fuzz harness for a bounded time under
# AddressSanitizer + UndefinedBehaviorSanitizer (fuzz/run.sh). Fails on any report.
#   FUZZ_SECONDS  time per harness (default 60; eight harnesses)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# The runtime, the watchdog, the navigation handler that writes the service-page flag, and
# command tasks replying from worker threads: the tsan preset builds and labels them.
cmake --preset tsan >/dev/null
cmake --build --preset tsan >/dev/null
ctest --preset tsan -j "$(nproc)" --timeout 300

"$here/fuzz/run.sh"
