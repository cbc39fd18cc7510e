#!/usr/bin/env bash
# Builds the Debian package from a build folder, inspects it, unpacks it into a scratch root and
# starts the unpacked program on the current display.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
id=app.peltovarine.desktop
program=peltovarine-desktop

scratch=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    # The program's own group: WebKit's helper processes write into the scratch folder too.
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      ps -e -o pgid=,stat= | awk -v g="$pid" '$1 == g && $2 !~ /^Z/ {found = 1} END {exit !found}' ||
        break
      sleep 0.1
    done
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in cpack dpkg-deb desktop-file-validate xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run under scripts/with-display.sh"

# The package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
for pair in "Package=pelto-varine-desktop" "Version=0.1.0" \
            "Architecture=$(dpkg --print-architecture)"; do
  key=${pair%%=*} expected=${pair#*=}
  actual=$(field "$key")
  echo "$key: $actual"
  [ "$actual" = "$expected" ] || fail "$key is '$actual', expected '$expected'"
done
depends=$(field Depends)
echo "Depends: $depends"
for runtime in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4; do
  grep -Eq "(^|, )$runtime( |,|$)" <<<"$depends" || fail "Depends lacks $runtime"
done

# Exactly the program, the desktop entry and the icons; nothing else.
expected_files=(
  "./usr/bin/$program"
  "./usr/share/applications/$id.desktop"
)
for size in 32 64 128 256 512; do
  expected_files+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' "${expected_files[@]}" | sort)
[ "$actual" = "$expected" ] || fail "package files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# Unpacked as dpkg would install it.
root=$scratch/root
dpkg-deb --extract "$deb" "$root"
[ -x "$root/usr/bin/$program" ] || fail "$program is not executable"

png_size() {  # width and height from the IHDR chunk
  local -a b
  read -ra b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for size in 32 64 128 256 512; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
  actual=$(png_size "$icon")
  echo "icon ${size}x${size}: $actual PNG"
  [ "$actual" = "${size}x${size}" ] || fail "$icon is $actual"
done

entry=$root/usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
key() { sed -n "s/^$1=//p" "$entry"; }
echo "desktop entry: Name=$(key Name) Exec=$(key Exec) Icon=$(key Icon) StartupWMClass=$(key StartupWMClass)"
[ "$(key Name)" = PeltoVarine ] || fail "Name is '$(key Name)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
exec_program=$(key Exec)
exec_program=${exec_program%% *}
[ -x "$root/usr/bin/${exec_program#/usr/bin/}" ] || fail "Exec names '$exec_program', not installed"

# The unpacked program opens its window, with its own profile folders.
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
setsid "$root/usr/bin/$program" >"$scratch/program.log" 2>&1 &
pid=$!
window=
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/program.log"; pid=; fail "the program exited"; }
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^PeltoVarine$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { cat "$scratch/program.log"; fail "no window named PeltoVarine within 30 s"; }
echo "window $window: $(xprop -id "$window" _NET_WM_NAME WM_CLASS | tr '\n' ' ')"
# Docks match the window to the desktop entry by this class.
xprop -id "$window" WM_CLASS | grep -q "\"$(key StartupWMClass)\"" ||
  fail "the window's WM_CLASS does not match StartupWMClass"
echo "PASS"
