#!/bin/sh
# One probe program of tests/windows (a table of platform behaviour) under
# Wine, in a throwaway prefix, its output without carriage returns. Rows on
# read-only files need a user other than root (Wine run by root ignores the
# read-only attribute): run as root, Wine runs as the unprivileged user nobody
# (uid 65534, through setpriv), as the scenario runner does, in a folder of
# that user's.
#   probe_wine.sh PROGRAM WORKDIR [ARGUMENT ...]
# Exit status 77: Wine is not installed (the test is skipped).
set -u
program=$1
work=$2
shift 2
name=$(basename "$program")

if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed"
  exit 77
fi

as=""
if [ "$(id -u)" = 0 ]; then
  as="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
mkdir -p "$work" && work=$(cd "$work" && pwd) || exit 1
# The user Wine runs as must reach the folder; where it cannot, the temp
# folder serves.
if [ -n "$as" ] && ! $as test -x "$work"; then
  work=${TMPDIR:-/tmp}
fi
root=$(mktemp -d "$work/probe-wine.XXXXXX") || exit 1
chmod 755 "$root"
export WINEPREFIX="$root/prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
export XDG_RUNTIME_DIR="$root/home/.run"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME/.run" "$WINEPREFIX"
chmod 700 "$HOME/.run"
cp "$program" "$root/$name"
[ -n "$as" ] && chown -R 65534:65534 "$root"
cleanup() {
  $as wineserver -k >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT

$as wineboot -i >/dev/null 2>&1
$as wine "$root/$name" "$@" >"$root/out" 2>"$root/stderr"
status=$?
tr -d '\r' <"$root/out"
[ "$status" = 0 ] || cat "$root/stderr"
exit $status
