#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time over its seed
# corpus. Fails on any crash, leak, sanitizer report or broken property.
#   FUZZ_SECONDS  time per harness (default 60)
#   FUZZ_CLANG    clang version suffix (default 19)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
clang=${FUZZ_CLANG:-19}
build="$here/build/fuzz"
harnesses=(url url_pattern record_argument record_body addresses asset_path command_handler
  bridge_message json_arguments)

CC=clang-$clang CXX=clang++-$clang cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOVARINE_FUZZ=ON -DPELTOVARINE_TESTS=OFF \
  -DPELTOVARINE_WEB=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Wno-deprecated-declarations" \
  "-DCMAKE_C_FLAGS=-fsanitize=address,undefined" >/dev/null
# Quiet when it builds; the compiler's own words when it does not (ninja reports on stdout).
if ! cmake --build "$build" --target "${harnesses[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
  grep -E -B2 -A8 'error|FAILED' "$build/build.log" | head -80
  echo "fuzz harnesses failed to build, see $build/build.log"
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One harness: its verdict line on stdout, exit status 0 when it found nothing.
run_one() {
  local name=$1 work log runs cov status=0
  # New inputs go to a scratch folder: the committed seed corpus stays as written.
  work=$(mktemp -d)
  log="$build/fuzz-$name.log"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/crash-$name-" \
      "$work" "$here/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    cov=$(grep -E '^#[0-9]+.*DONE' "$log" | grep -o 'cov: [0-9]*' | tail -1)
    echo "fuzz $name: ${runs:-?} executions, ${cov:-cov: ?}, no findings"
  else
    echo "fuzz $name: FAILED, see $log"
    grep -E 'ERROR|property failed|SUMMARY' "$log" | head -5 || true
    status=1
  fi
  rm -rf "$work"
  return "$status"
}

# Each harness uses one core for its whole time: as many at once as there are cores.
slots=$(nproc)
declare -A running=()
failed=()
reap_one() {
  local pid=""
  wait -n -p pid && unset "running[$pid]" && return
  [ -n "$pid" ] || { running=(); return 0; }  # no child left to wait for
  failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for name in "${harnesses[@]}"; do
  while ((${#running[@]} >= slots)); do reap_one; done
  run_one "$name" &
  running[$!]=$name
done
while ((${#running[@]})); do reap_one; done
((${#failed[@]} == 0)) || { echo "fuzzing found problems in: ${failed[*]}"; exit 1; }
