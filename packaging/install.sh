#!/usr/bin/env bash
# Installs Quellin PDF for the current user, or removes it again.
#
#   bash packaging/install.sh                 install (copies build/bin/quellin-pdf)
#   bash packaging/install.sh --set-default   install and make it the default PDF opener
#                                             even when another default is configured
#   bash packaging/install.sh --uninstall     remove exactly what the install added
#
# Files go to the XDG directories of the current user:
#   $XDG_DATA_HOME/applications/app.quellin.Pdf.desktop   (opener of application/pdf)
#   $XDG_DATA_HOME/dbus-1/services/app.quellin.Pdf.service (D-Bus activation)
#   $XDG_DATA_HOME/icons/hicolor/256x256/apps/app.quellin.Pdf.png
#   $QUELLIN_BINDIR/quellin-pdf                            (default ~/.local/bin)
#   $QUELLIN_BINDIR/../lib/quellin-pdf/web-extensions/libquellin-channel.so
#                                        (the byte channel; found relative to the binary)
# XDG_DATA_HOME defaults to ~/.local/share and XDG_CONFIG_HOME to ~/.config.
# QUELLIN_BINARY names the executable to install (default: build/bin/quellin-pdf
# of this checkout).
#
# Every file and folder the install creates, and the previous default opener of
# application/pdf when the install replaced it, is written to a manifest, so
# the uninstall can undo exactly that and nothing else.
set -euo pipefail

readonly APP_ID="app.quellin.Pdf"
readonly MIME_TYPE="application/pdf"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
bin_dir="${QUELLIN_BINDIR:-$HOME/.local/bin}"
binary_source="${QUELLIN_BINARY:-$root/build/bin/quellin-pdf}"

apps_dir="$data_home/applications"
services_dir="$data_home/dbus-1/services"
icons_dir="$data_home/icons/hicolor/256x256/apps"
state_dir="$data_home/quellin-pdf"
manifest="$state_dir/install.manifest"
mimeapps="$config_home/mimeapps.list"

desktop_file="$apps_dir/$APP_ID.desktop"
service_file="$services_dir/$APP_ID.service"
icon_file="$icons_dir/$APP_ID.png"
binary="$bin_dir/quellin-pdf"
# The byte channel's web-process extension sits at the same place relative to
# the binary as in the build tree.
extension_source="$(dirname "$binary_source")/../lib/quellin-pdf/web-extensions/libquellin-channel.so"
extension_dir="$(dirname "$bin_dir")/lib/quellin-pdf/web-extensions"
extension="$extension_dir/libquellin-channel.so"
mime_cache="$apps_dir/mimeinfo.cache"

say() { printf '%s\n' "$*"; }
fail() {
  printf 'install.sh: %s\n' "$*" >&2
  exit 1
}

# --- the default opener in mimeapps.list -------------------------------------

# Prints the value of application/pdf in the [Default Applications] group, or
# nothing when the group or the key is absent.
current_default() {
  [[ -f "$mimeapps" ]] || return 0
  awk -v key="$MIME_TYPE" '
    /^\[/ { in_group = ($0 == "[Default Applications]") ; next }
    in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$mimeapps"
}

# Sets application/pdf in [Default Applications] to $1, or removes the key when
# $1 is empty. With $2 = 1 an emptied group loses its header too (for a group
# the install added). Other lines and groups are kept as they are, and so is
# the file's mode.
write_default() {
  local value="$1" drop_empty="${2:-0}" tmp
  [[ -f "$mimeapps" ]] || : >"$mimeapps"
  tmp="$(mktemp "$mimeapps.XXXXXX")"
  awk -v key="$MIME_TYPE" -v value="$value" -v drop_empty="$drop_empty" '
    function emit_pending() { if (!done && value != "") print key "=" value; done = 1 }
    # An emptied group is held back until a line of its own shows it is
    # still needed.
    function release() { if (held != "") { printf "%s", held; held = "" } }
    function leave_group() {
      emit_pending()
      if (held != "") { sub(/^[^\n]*\n/, "", held); printf "%s", held; held = "" }
    }
    /^\[/ {
      if (in_group) leave_group()
      in_group = ($0 == "[Default Applications]")
      if (in_group) {
        seen = 1
        if (value == "" && drop_empty == 1) { held = $0 "\n"; next }
      }
      print
      next
    }
    in_group && index($0, key "=") == 1 { emit_pending(); next }
    in_group && held != "" && $0 ~ /^[ \t]*$/ { held = held $0 "\n"; next }
    in_group { release() }
    { print }
    END {
      if (in_group) leave_group()
      if (!seen && value != "") { print "[Default Applications]"; print key "=" value }
    }
  ' "$mimeapps" >"$tmp"
  chmod --reference="$mimeapps" "$tmp"
  mv -- "$tmp" "$mimeapps"
}

# --- helpers -------------------------------------------------------------------

record() { printf '%s\t%s\n' "$1" "$2" >>"$manifest"; }

# Prints the folders that creating $1 would create, outermost first.
missing_dirs() {
  local dir="$1" missing=()
  while [[ ! -d "$dir" ]]; do
    missing=("$dir" "${missing[@]}")
    dir="$(dirname "$dir")"
  done
  ((${#missing[@]} == 0)) || printf '%s\n' "${missing[@]}"
}

# Creates a folder and its missing parents, recording each one it creates so
# that the uninstall removes them again (when they are empty by then).
make_dir() {
  local dir
  while IFS= read -r dir; do
    mkdir -- "$dir"
    record dir "$dir"
  done < <(missing_dirs "$1")
}

# Refuses to replace a file that this script did not install.
check_free() {
  local path
  for path in "$@"; do
    if [[ -e "$path" || -L "$path" ]]; then
      fail "$path already exists and was not installed by this script; remove it first"
    fi
  done
}

# The binary's path as a command in Exec lines, which both desktop entries and
# D-Bus service files split like a shell. Only characters that need no escaping
# (or a plain space, which double quotes cover) are accepted.
exec_command() {
  case "$binary" in
    *[!A-Za-z0-9/._+\ -]*) fail "cannot name $binary in an Exec line; set QUELLIN_BINDIR to a plain path" ;;
    *" "*) printf '"%s"' "$binary" ;;
    *) printf '%s' "$binary" ;;
  esac
}

# Copies $1 to $2 with mode $3, replacing a leading "quellin-pdf" command in
# Exec and TryExec lines with the installed binary's absolute path.
install_file() {
  local source="$1" target="$2" mode="$3" command
  command="$(exec_command)"
  sed -e "s|^Exec=quellin-pdf|Exec=$command|" -e "s|^TryExec=quellin-pdf|TryExec=$binary|" \
    "$source" >"$target"
  chmod "$mode" "$target"
  record file "$target"
}

refresh_desktop_database() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps_dir" || true
  fi
}

# A running session bus picks up new service files by itself on most systems;
# asking it to reload covers the others. Failure is harmless.
reload_session_bus() {
  if [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v gdbus >/dev/null 2>&1; then
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true
  fi
}

# --- uninstall -------------------------------------------------------------------

do_uninstall() {
  if [[ ! -f "$manifest" ]]; then
    say "Quellin PDF is not installed for this user (no $manifest)."
    return 0
  fi
  local kind value dirs=() cache_created=0 mimeapps_created=0 group_created=0
  local default_changed=0 previous=""
  while IFS=$'\t' read -r kind value; do
    case "$kind" in
      file) rm -f -- "$value" ;;
      dir) dirs=("$value" "${dirs[@]}") ;;
      mime-cache-created) cache_created=1 ;;
      mimeapps-created) mimeapps_created=1 ;;
      mime-group-created) group_created=1 ;;
      mime-default)
        default_changed=1
        previous="${value#-}"
        ;;
    esac
  done <"$manifest"
  rm -f -- "$manifest"

  # The default is only undone while it is still ours: a choice the user made
  # after the install is theirs to keep.
  if ((default_changed)) && [[ "$(current_default)" == "$APP_ID.desktop" ]]; then
    write_default "$previous" "$group_created"
    # A mimeapps.list that the install created goes too once it is empty.
    if ((mimeapps_created)) && [[ ! -s "$mimeapps" ]]; then
      rm -f -- "$mimeapps"
    fi
  fi

  if [[ -d "$apps_dir" ]]; then
    refresh_desktop_database
    # A cache the install created is removed when no other entry needs it.
    if ((cache_created)) && ! compgen -G "$apps_dir/*.desktop" >/dev/null; then
      rm -f -- "$mime_cache"
    fi
  fi
  # Folders are listed deepest first; ones that hold other files stay.
  local dir
  for dir in "${dirs[@]}"; do
    rmdir -- "$dir" 2>/dev/null || true
  done
  reload_session_bus
  say "Removed Quellin PDF."
}

# --- install -------------------------------------------------------------------

do_install() {
  local set_default="$1" dir
  [[ -x "$binary_source" ]] || fail "$binary_source is missing: build the application first (make)"
  [[ -f "$extension_source" ]] || fail "$extension_source is missing: build the application first (make)"
  exec_command >/dev/null

  # A second install first undoes the first, so the manifest stays exact.
  if [[ -f "$manifest" ]]; then
    do_uninstall >/dev/null
  fi
  check_free "$binary" "$extension" "$desktop_file" "$service_file" "$icon_file"

  # The manifest lives in a folder of its own; the folders made for it are the
  # first entries.
  local created
  created="$(missing_dirs "$state_dir")"
  mkdir -p -- "$state_dir"
  : >"$manifest"
  while IFS= read -r dir; do
    [[ -z "$dir" ]] || record dir "$dir"
  done <<<"$created"
  make_dir "$bin_dir"
  make_dir "$extension_dir"
  make_dir "$apps_dir"
  make_dir "$services_dir"
  make_dir "$icons_dir"

  cp -- "$binary_source" "$binary"
  chmod 755 "$binary"
  record file "$binary"
  install -m 644 "$extension_source" "$extension"
  record file "$extension"
  install_file "$here/$APP_ID.desktop" "$desktop_file" 644
  install_file "$here/$APP_ID.service" "$service_file" 644
  install -m 644 "$here/$APP_ID.png" "$icon_file"
  record file "$icon_file"

  if command -v update-desktop-database >/dev/null 2>&1; then
    [[ -e "$mime_cache" ]] || record mime-cache-created 1
    refresh_desktop_database
  fi

  # Become the default PDF opener when the user has not chosen one, or when
  # asked to; the previous choice is kept in the manifest for the uninstall.
  local previous
  previous="$(current_default)"
  if [[ -z "$previous" || "$set_default" == 1 ]] && [[ "$previous" != "$APP_ID.desktop" ]]; then
    make_dir "$config_home"
    [[ -e "$mimeapps" ]] || record mimeapps-created 1
    grep -qx '\[Default Applications\]' "$mimeapps" 2>/dev/null || record mime-group-created 1
    write_default "$APP_ID.desktop"
    record mime-default "${previous:--}"
  fi

  reload_session_bus
  say "Installed Quellin PDF:"
  say "  $binary"
  say "  $extension"
  say "  $desktop_file"
  say "  $service_file"
  say "  $icon_file"
  if [[ ":$PATH:" != *":$bin_dir:"* ]]; then
    say "Note: $bin_dir is not on PATH; the desktop entry names the binary by its full path."
  fi
}

case "${1:-}" in
  "") do_install 0 ;;
  --set-default) do_install 1 ;;
  --uninstall) do_uninstall ;;
  -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' ;;
  *) fail "unknown option: $1 (use --uninstall, --set-default or --help)" ;;
esac
