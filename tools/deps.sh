#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine: the
# Debian packages that are missing, then the pinned npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev nlohmann-json3-dev libgtest-dev
  xvfb xdotool openbox imagemagick webkit2gtk-driver dbus dbus-x11 at-spi2-core gir1.2-atspi-2.0 python3-gi
  qpdf poppler-utils mupdf-tools libimage-exiftool-perl
  desktop-file-utils xdg-utils dpkg-dev lintian appstream
  clang libclang-rt-dev llvm
  bubblewrap xdg-dbus-proxy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere with its own npm; Debian's is the fallback.
if ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the installed tree is older than the lock file or a patch.
# A changed engine patch needs the same, so that patch-package applies it to a
# fresh copy.
stale=0
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  stale=1
fi
for patch in patches/*.patch; do
  [[ -f node_modules/.package-lock.json && $patch -nt node_modules/.package-lock.json ]] && stale=1
done
if ((stale)); then
  npm ci --no-audit --no-fund
fi
