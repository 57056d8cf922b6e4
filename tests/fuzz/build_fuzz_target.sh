#!/bin/sh
# Builds a fuzz target that links winsim, the tool (but its entry point) and
# the message library, with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer). The objects are shared by the targets that use
# this script; one is rebuilt when its source is newer, and all of them when
# any header of the tree has changed since they were built.
#
#   tests/fuzz/build_fuzz_target.sh TARGET.cpp OUTPUT [SOURCE.cpp ...]
#
# Further sources (the tool's entry point, for one) are built beside OUTPUT,
# with the compiler options in $FUZZ_EXTRA_FLAGS, and linked with it.
# The object folder is $FUZZ_OBJ_DIR or build/fuzz-obj; $FUZZ_JOBS compilers
# run at once (default 4). Two builds must not share the folder at the same
# time.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
target=$1
output=$2
shift 2
obj=${FUZZ_OBJ_DIR:-$root/build/fuzz-obj}
jobs=${FUZZ_JOBS:-4}
cxx=${CLANGXX:-clang++}

mkdir -p "$obj" "$(dirname "$output")"
headers=$(find "$root/src" -name '*.h' -type f | sort | xargs cat | cksum)
if [ "$(cat "$obj/headers.sum" 2>/dev/null || true)" != "$headers" ]; then
  rm -f "$obj"/*.o
  echo "$headers" >"$obj/headers.sum"
fi
flags="-std=c++17 -g -O1 -w -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
includes="-I $root/src/winsim -I $root/src/winsim/include -I $root/src/install/migrate -I $root/src/install/qvnmui"
{
  for d in core fs profile registry security restart modules system com shell dde; do
    ls "$root/src/winsim/$d/"*.cpp 2>/dev/null || true
  done
  # The host's pieces but its entry point (a target that wants it names it).
  ls "$root/src/winsim/host/"*.cpp | grep -v '/host_main\.cpp$'
  find "$root/src/install/migrate" -name '*.cpp' ! -name main.cpp
  echo "$root/src/install/qvnmui/qvnmui.cpp"
  echo "$root/src/install/qvnmui/ui_language.cpp"
} >"$obj/sources.txt"
export cxx flags includes obj
xargs -P "$jobs" -I{} sh -c '
  o="$obj/$(echo "{}" | tr / _).o"
  if [ ! -f "$o" ] || [ "{}" -nt "$o" ]; then $cxx $flags $includes -c "{}" -o "$o"; fi' <"$obj/sources.txt"
# The target itself, then the link of the objects listed (not every object
# the folder holds: a source removed since leaves its object behind).
$cxx $(echo "$flags" | sed "s/ -w / /") -Wall -Wextra $includes -c "$target" -o "$output.o"
objects=$(while read -r s; do echo "$obj/$(echo "$s" | tr / _).o"; done <"$obj/sources.txt")
for s in "$@"; do
  o="$output.$(basename "$s").o"
  # shellcheck disable=SC2086
  $cxx $flags ${FUZZ_EXTRA_FLAGS:-} $includes -c "$s" -o "$o"
  objects="$objects $o"
done
# shellcheck disable=SC2086
"$cxx" -fsanitize=fuzzer,address,undefined "$output.o" $objects -o "$output"
