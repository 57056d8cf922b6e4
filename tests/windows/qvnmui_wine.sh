#!/bin/sh
# qvnmui.dll under Wine: its exports by name, the resource module it picks for
# each UI language and its fallbacks, path-length edges, and message boxes in
# unattended runs.
#   qvnmui_wine.sh DIST PROBE WORKDIR
# DIST is the Windows build's dist/ folder, PROBE the fixture program,
# WORKDIR a build folder where generated locales are kept between runs.
# Exit status 77: Wine is not installed (the test is skipped).
set -u
dist=$1
probe=$2
work=$3

if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed"
  exit 77
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/qvnmui-wine.XXXXXX") || exit 1
export WINEPREFIX="$root/prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
unset DISPLAY WAYLAND_DISPLAY QVNMUI_MESSAGE_LOG LC_ALL LC_MESSAGES
mkdir -p "$HOME"
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT

failures=0
# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Wine takes the UI language from the Unix locale, which glibc must know:
# generate the ones the rows need (kept in WORKDIR), when localedef is there.
LOCPATH="$work/locales"
export LOCPATH
have_locales=1
for loc in de_DE fr_FR es_ES ja_JP it_IT; do
  if [ ! -d "$LOCPATH/$loc.UTF-8" ]; then
    mkdir -p "$LOCPATH"
    if ! localedef -i "$loc" -f UTF-8 "$LOCPATH/$loc.UTF-8" >/dev/null 2>&1; then
      have_locales=0
    fi
  fi
done

app="$root/app"
mkdir -p "$app"
cp "$dist/qvnmui.dll" "$app/" && cp -R "$dist/Resource" "$app/" && cp "$probe" "$app/migrate.exe" || exit 1
wineboot -i >/dev/null 2>&1

# run ARGS...: the probe's output without carriage returns; stderr in $root/stderr.
run() {
  wine "$app/migrate.exe" "$@" 2>"$root/stderr" | tr -d '\r'
}

# ---------------------------------------------------------------- exports
check exports "QVNMUI_ParseCommandLineA=found
QVNMUI_LoadResourceLibraryW=found
QVNMUI_FormatMessageA=found
QVNMUI_MessageBoxA=found
QVNMUI_ParseCommandLineA@4=missing
_QVNMUI_MessageBoxA@16=missing" "$(run exports)"
check format "format=ok" "$(run format)"

# ---------------------------------------------------------------- path edges
# 259 characters fit MAX_PATH: LoadLibraryA is asked and finds nothing (126);
# 260 do not: the library refuses with ERROR_BUFFER_OVERFLOW (111).
check edges "path259=0 module=NULL err=126
path260=0 module=NULL err=111
nullhandle=0 err=87
relative=0 module=NULL err=161" "$(run edges)"

# ---------------------------------------------------------------- languages
english11="string11=ZAD Connection Manager"
english12='string12=Software\Velmor\ZAD Client'
# Rows: LANG, folders hidden (comma-separated or -), expected module.
while read -r lang hidden expected; do
  case $lang in de_* | fr_* | es_* | ja_* | it_*)
    if [ "$have_locales" = 0 ]; then
      echo "SKIP $lang: localedef could not make the locale"
      continue
    fi ;;
  esac
  if [ "$hidden" != - ]; then
    for h in $(echo "$hidden" | tr , ' '); do mv "$app/Resource/$h" "$app/hidden-$h"; done
  fi
  out=$(LANG=$lang run load)
  if [ "$hidden" != - ]; then
    for h in $(echo "$hidden" | tr , ' '); do mv "$app/hidden-$h" "$app/Resource/$h"; done
  fi
  row="LANG=$lang hidden=$hidden"
  if [ "$expected" = NONE ]; then
    check "$row" "result=0
module=NULL err=126" "$out"
  else
    check "$row: module" "result=1
module=$expected" "$(printf "%s\n" "$out" | sed -n '1,2p')"
    check "$row: string 11" "$english11" "$(printf "%s\n" "$out" | grep '^string11=')"
    check "$row: string 12" "$english12" "$(printf "%s\n" "$out" | grep '^string12=')"
  fi
done <<'ROWS'
C - Resource\en\migratUI.DLL
de_DE.UTF-8 - Resource\de\migratUI.DLL
fr_FR.UTF-8 - Resource\fr\migratUI.DLL
es_ES.UTF-8 - Resource\es\migratUI.DLL
ja_JP.UTF-8 - Resource\ja\migratUI.DLL
it_IT.UTF-8 - Resource\en\migratUI.DLL
de_DE.UTF-8 de Resource\en\migratUI.DLL
ja_JP.UTF-8 en Resource\ja\migratUI.DLL
de_DE.UTF-8 de,en NONE
C en NONE
ROWS

# ---------------------------------------------------------------- message boxes
log="$root/box.log"
winlog="Z:$(echo "$log" | tr / '\\')"
printf 'earlier line\r\n' >"$log"
printf 'earlier line\r\n0x00000030\tCap\\tion\tBack\\\\slash\\ttab\\r\\nline two\r\n0x00000000\tZAD Client Setup\tsecond\r\n' >"$root/expected.log"

# The log alone: appended, no debugger output.
out=$(QVNMUI_MESSAGE_LOG=$winlog WINEDEBUG=-all,+debugstr run box "C:\\dir\\")
check "log: result" "box=1,1" "$out"
cmp -s "$log" "$root/expected.log" || check "log: file" "$(od -c "$root/expected.log")" "$(od -c "$log")"
check "log: debugger output" 0 "$(grep -c 'OutputDebugStringA' "$root/stderr")"

# /quiet alone: the debugger output, no box.
out=$(WINEDEBUG=-all,+debugstr run box "C:\\dir\\ /quiet")
check "quiet: result" "box=1,1" "$out"
# +debugstr prints the text C-escaped.
check "quiet: first text" 1 "$(grep -cF 'OutputDebugStringA "Cap\tion: Back\\slash\ttab\r\nline two"' "$root/stderr")"
check "quiet: second text" 1 "$(grep -cF 'OutputDebugStringA "ZAD Client Setup: second"' "$root/stderr")"

# Both: both.
printf 'earlier line\r\n' >"$log"
out=$(QVNMUI_MESSAGE_LOG=$winlog WINEDEBUG=-all,+debugstr run box "/quiet")
check "both: result" "box=1,1" "$out"
cmp -s "$log" "$root/expected.log" || check "both: file" "$(od -c "$root/expected.log")" "$(od -c "$log")"
check "both: debugger output" 2 "$(grep -c 'OutputDebugStringA' "$root/stderr")"

# A log that cannot be opened: the texts go to the debugger output instead.
out=$(QVNMUI_MESSAGE_LOG='Z:\no such folder\box.log' WINEDEBUG=-all,+debugstr run box "")
check "unwritable log: result" "box=1,1" "$out"
check "unwritable log: debugger output" 2 "$(grep -c 'OutputDebugStringA' "$root/stderr")"

# The switch is case-sensitive: "/QUIET" shows real boxes, which fail at once
# without a display (-1).
out=$(WINEDEBUG=-all,+debugstr run box "/QUIET")
check "upper-case switch: result" "box=-1,-1" "$out"
check "upper-case switch: debugger output" 0 "$(grep -c 'OutputDebugStringA' "$root/stderr")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
