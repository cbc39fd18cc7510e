#!/usr/bin/env bash
# Installs dependencies, then configures and builds the given preset (default: "default").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
shift || true
"$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset"
