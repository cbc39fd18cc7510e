#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer, then every fuzz harness for a bounded time under
# AddressSanitizer + UndefinedBehaviorSanitizer (fuzz/run.sh). Fails on any report.
#   FUZZ_SECONDS  time per harness (default 60; eight harnesses)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=build/tsan

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOVARINE_WEB=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --target kehys_tests navigation_tests fault_tests >/dev/null

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# The runtime, the watchdog, the navigation handler that writes the service-page flag, and
# command tasks replying from worker threads.
timeout 300 "$build/tests/kehys_tests" --gtest_filter='Runtime*:Responder*' --gtest_brief=1
timeout 300 "$build/tests/navigation_tests" \
  --gtest_filter='*Watchdog*:*NavigationPolicy*:*PolicyFixture*:NavigationPlugin*:Connectivity*' \
  --gtest_brief=1
timeout 300 "$build/tests/fault_tests" --gtest_filter='CommandFaults.*SideBySide*' --gtest_brief=1

"$here/fuzz/run.sh"
