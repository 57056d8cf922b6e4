#!/usr/bin/env bash
# Every scenario natively and under Wine (see tests/scenarios/README.md).
#   tests/wine/run.sh [--no-build] [--native BINARY] [harness options] [SCENARIO ...]
# Builds the native tool and the Windows build unless --no-build, then runs
# tests/wine/harness.py; its last line is "N passed, N failed", and the exit
# status is non-zero when any case failed. harness.py --help lists the options
# (-j jobs, -p platforms, --native build/native-asan/bin/migrate, --keep,
# --native-only ...).
set -uo pipefail
caller=$PWD
cd "$(dirname "$0")/../.."

# Paths given to --native, --dist and --work are the caller's, relative to
# the folder run.sh was started in.
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$caller" "$1" ;; esac; }
build=1
args=()
path_next=0
for a in "$@"; do
  if [ "$path_next" = 1 ]; then
    args+=("$(abs "$a")")
    path_next=0
  elif [ "$a" = --no-build ]; then
    build=0
  elif [ "$a" = --native ] || [ "$a" = --dist ] || [ "$a" = --work ]; then
    args+=("$a")
    path_next=1
  elif [[ $a == --native=* || $a == --dist=* || $a == --work=* ]]; then
    args+=("${a%%=*}=$(abs "${a#*=}")")
  else
    args+=("$a")
  fi
done

# Python 3 from Debian: the harness needs its standard library only.
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3) || { echo "python3 is missing"; echo "0 passed, 1 failed"; exit 1; }

if [ "$build" = 1 ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  for preset in native windows; do
    target=(); [ "$preset" = native ] && target=(--target migrate)
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "${target[@]}" >/dev/null; }; then
      echo "the $preset build failed"
      echo "0 passed, 1 failed"
      exit 1
    fi
  done
fi

# No display: message boxes fail at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY
exec "$py" tests/wine/harness.py "${args[@]}"
