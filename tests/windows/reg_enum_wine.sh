#!/bin/sh
# The registry enumeration table of tests/windows/reg_enum_conformance.cpp under
# Wine, in a throwaway prefix under the build folder.
#   reg_enum_wine.sh PROGRAM WORKDIR [-a]
# Exit status 77: Wine is not installed (the test is skipped).
set -u
program=$1
work=$2
shift 2

if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed"
  exit 77
fi

mkdir -p "$work" && work=$(cd "$work" && pwd) || exit 1
root=$(mktemp -d "$work/reg-enum-wine.XXXXXX") || exit 1
export WINEPREFIX="$root/prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wine "$program" "$@" >"$root/out" 2>"$root/stderr"
status=$?
tr -d '\r' <"$root/out"
[ "$status" = 0 ] || cat "$root/stderr"
exit $status
