#!/usr/bin/env bash
# Opt-in check of the Debian package on this machine, as a user would meet it:
#   1. removes the per-user install of this checkout (make uninstall), so the
#      package's desktop entry is the only one;
#   2. builds the package (make deb) and installs it with apt-get;
#   3. in a private Xvfb display, D-Bus session and home, makes the package's
#      entry the default for PDFs there and opens a PDF with `gio open`, which
#      goes through the package's desktop entry and D-Bus service file, and
#      waits for the app's window (screenshot saved);
#   4. removes the package with apt-get and checks that none of the paths
#      `dpkg -L` listed for it remain, except folders other packages share.
# It changes the system (apt-get install/remove, as root or through sudo), so
# it is not part of `make test`. Usage: bash tests/package/system-install.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"

SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
fail() {
  echo "system-install: FAIL: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' quellin-pdf 2>/dev/null | grep -q "install ok installed"; then
  fail "quellin-pdf is already installed as a package; remove it first"
fi

echo "== Removing the per-user install"
bash packaging/install.sh --uninstall

echo "== Building the package"
deb=$(make --no-print-directory deb BUILD_DIR="$BUILD_DIR" | sed -n 's/^Built \(.*\.deb\)$/\1/p')
[[ -f $deb ]] || fail "make deb built no package"
echo "$deb"

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "$deb"
files=$(dpkg -L quellin-pdf)
echo "dpkg -L quellin-pdf: $(wc -l <<<"$files") paths"

WORK=$(mktemp -d /tmp/quellin-system-install.XXXXXX)
cleanup() {
  stop_xvfb
  rm -rf "$WORK"
}
source tools/xvfb.sh
start_xvfb
trap cleanup EXIT

echo "== gio open through the package's desktop entry"
node_modules/.bin/node --input-type=module -e '
  import { simplePdf } from "./tests/lib/fixtures.mjs";
  process.stdout.write(simplePdf(2));' >"$WORK/x.pdf"
SHOT="$BUILD_DIR/test-artifacts/system-install-gio-open.png"
mkdir -p "$(dirname "$SHOT")" "$WORK/home/runtime"
chmod 700 "$WORK/home/runtime"
# A private home: no user registrations, no user default for PDFs. The desktop
# entry and service file come from the system's data folders only.
status=0
env -u XDG_DATA_DIRS HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache" \
  XDG_RUNTIME_DIR="$WORK/home/runtime" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  dbus-run-session -- bash -c '
    set -u
    pdf=$1 shot=$2
    # Other installed apps may open PDFs too; choose this one as the user
    # would (written to the private home only).
    gio mime application/pdf app.quellin.Pdf.desktop
    gio open "$pdf" || exit 1
    # The app runs on this session bus only: find it by the bus name owner.
    pid=
    for _ in $(seq 1 100); do
      pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID app.quellin.Pdf 2>/dev/null |
        sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
      [[ -n $pid ]] && break
      sleep 0.2
    done
    [[ -n $pid ]] || { echo "no process owns app.quellin.Pdf"; exit 1; }
    echo "started: $(tr "\0" " " </proc/$pid/cmdline)"
    [[ $(readlink /proc/$pid/exe) == /usr/bin/quellin-pdf ]] || { echo "not the packaged binary"; exit 1; }
    win=
    for _ in $(seq 1 100); do
      win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
      [[ -n $win ]] && break
      sleep 0.2
    done
    [[ -n $win ]] || { echo "no window"; exit 1; }
    echo "window: $(xdotool getwindowname "$win")"
    # The first paint of the web view can take a while on a busy machine.
    sleep 15
    import -window "$win" "$shot"
    kill "$pid"
  ' _ "$WORK/x.pdf" "$SHOT" || status=$?
((status == 0)) || {
  "${SUDO[@]}" apt-get remove -y -qq quellin-pdf
  fail "gio open did not start the app"
}
echo "screenshot: $SHOT"

echo "== apt-get remove"
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get remove -y -qq quellin-pdf
left=()
while IFS= read -r p; do
  [[ $p == /. ]] && continue
  if [[ -d $p ]]; then
    # Folders stay while other packages own them or other files are in them.
    if ! dpkg -S "$p" >/dev/null 2>&1 && [[ -z $(ls -A "$p") ]]; then left+=("$p"); fi
  elif [[ -e $p || -L $p ]]; then
    left+=("$p")
  fi
done <<<"$files"
if ((${#left[@]})); then
  printf 'left behind: %s\n' "${left[@]}" >&2
  fail "apt-get remove left files of the package behind"
fi
echo "all $(wc -l <<<"$files") paths of the package are gone (shared folders stay with their owners)"
echo "system-install: PASS"
