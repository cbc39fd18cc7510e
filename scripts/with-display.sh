#!/usr/bin/env bash
# Runs a command under a fresh Xvfb display (when none is set), with throw-away XDG folders.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && [ -z "${KEHYS_FORCE_XVFB:-}" ]; then
  exec "$@"
fi
scratch=$(mktemp -d)
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# -noreset: a program that starts just as the last one leaves must still find the display.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$scratch/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$scratch/display")"
"$@"
