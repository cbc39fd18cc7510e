#!/usr/bin/env bash
# Installs what building and testing need: Debian packages and the page's npm packages.
# Idempotent and quiet when everything is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libssl-dev libidn2-dev libpng-dev librsvg2-bin
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth xdotool imagemagick x11-utils chromium
  binutils-mingw-w64-x86-64 desktop-file-utils dpkg-dev
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  clang-19 libclang-rt-19-dev libtsan2 clang-format-19 clang-tidy-19
)
# The machine's own Node.js (20 or newer) is preferred: Debian's is too old for the page's build.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's packages, exactly as the lock file pins them; the same step the page's build runs.
if [ -f "$here/web/package-lock.json" ]; then
  cmake -DWEB_DIR="$here/web" -P "$here/tools/embed/npm-ci.cmake"
fi
