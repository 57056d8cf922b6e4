#!/bin/sh
# Builds the profile parser fuzz target with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for a bounded time on the
# committed seeds. New inputs go to a scratch corpus, never into the seeds.
#
#   tests/fuzz/run_profile_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $PROFILE_FUZZ_TIME or 60. The work directory (binary,
# scratch corpus, crash inputs) is $PROFILE_FUZZ_DIR or build/fuzz. Exits
# non-zero when the target crashes or breaks one of its checks; the input
# that did it is left in the work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${PROFILE_FUZZ_TIME:-60}}
[ $# -gt 0 ] && shift
work=${PROFILE_FUZZ_DIR:-$root/build/fuzz}
cxx=${CLANGXX:-clang++}

mkdir -p "$work/corpus"
"$cxx" -std=c++17 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/src/winsim" \
  "$here/profile_fuzz.cpp" "$root/src/winsim/profile/profile_text.cpp" "$root/src/winsim/core/charset.cpp" \
  -o "$work/profile_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/profile_fuzz" "$here/profile_corpus" -max_len=4096 "$@"
