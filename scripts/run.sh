#!/usr/bin/env bash
# Builds the program and opens it on the current display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" default
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: run it under a virtual one, e.g. xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec "$here/build/default/src/peltovarine-desktop"
