#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then builds the front end and the host.
# Sourced by run.sh and test.sh; safe to run again (it only does what is out of date).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

DEB_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libcurl4-openssl-dev libsodium-dev libnss3-dev libarchive-dev libicu-dev
  googletest libgtest-dev libgmock-dev
  webkit2gtk-driver bubblewrap xdg-dbus-proxy
  xvfb xauth dbus dbus-x11 xdotool openbox xfwm4
  qpdf poppler-utils mupdf-tools minisign libnss3-tools openssl
  python3-gi gir1.2-gtk-3.0 x11-utils
  # The page's font, and the emoji its texts use; the page asks no outside service for fonts.
  fonts-inter fonts-noto-color-emoji
  # Fonts with the characters the standard PDF fonts lack, for the signature stamp's texts.
  fonts-dejavu-core fonts-droid-fallback
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20.19 or newer is needed (found $(node --version))" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.ostrel-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

echo "setup: building the front end"
npm run --silent build

BUILD_DIR="${OSTREL_BUILD_DIR:-$ROOT/build}"
echo "setup: building the host in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${OSTREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
