#!/usr/bin/env bash
# Installs everything, builds, checks the C++ sources' format and clang-tidy findings, and runs
# every suite: C++ unit and end-to-end tests (under a virtual display when there is none), the
# page's tests, and the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and every fuzz harness for a bounded time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)

"$here/scripts/build.sh" default
"$here/scripts/lint.sh"
"$here/scripts/with-display.sh" ctest --preset default -j "$jobs"

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test --silent)
fi

"$here/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -L unit -j "$jobs"

# A minute a harness by default; half that on a small machine keeps the whole run bounded.
if [ -z "${FUZZ_SECONDS:-}" ] && [ "$jobs" -lt 4 ]; then export FUZZ_SECONDS=30; fi
"$here/scripts/sanitizers.sh"
