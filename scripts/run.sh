#!/usr/bin/env bash
# Builds the program, starts the reference account service with a demo account on
# 127.0.0.1:47800 and opens the program built against it. The service stops with the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=47800
demo_email=demo@peltovarine.example
demo_password=peltovarine-demo

"$here/scripts/build.sh" default
build="$here/build/default"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: run it under a virtual one, e.g. xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "port $port on 127.0.0.1 is already in use; stop what listens there (ss -ltnp 'sport = :$port') and run this again" >&2
  exit 1
fi

# The service's console (sign-in notices and password-reset codes) shows here; its per-request
# lines go to a file.
console="$build/account-service.out"
requests="$build/account-service.err"
: >"$console"
"$build/tools/account-service/peltovarine-account-service" --port "$port" \
  --demo-account "$demo_email:$demo_password" > >(tee "$console") 2>"$requests" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$console" 2>/dev/null && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "the account service did not start:" >&2
    cat "$requests" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "listening on" "$console" || { echo "the account service did not answer in time" >&2; exit 1; }

echo "sign in with $demo_email and the password $demo_password (close the window to stop)"
status=0
"$build/src/peltovarine-desktop-local" || status=$?
exit "$status"
