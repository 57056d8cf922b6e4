#!/bin/sh
# Builds the SDDL reader's fuzz target with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a bounded
# time on the committed seeds (descriptors as machine.ini [KeySecurity] and
# Windows' own converter write them). New inputs go to a scratch corpus,
# never into the seeds.
#
#   tests/fuzz/run_sddl_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $SDDL_FUZZ_TIME or 30. The work directory is
# $SDDL_FUZZ_DIR or build/fuzz-sddl. Exits non-zero when the target crashes
# or breaks one of its checks; the input that did it is left in the work
# directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${SDDL_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${SDDL_FUZZ_DIR:-$root/build/fuzz-sddl}
cxx=${CLANGXX:-clang++}

mkdir -p "$work/corpus"
"$cxx" -std=c++17 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/src/winsim" -I "$root/src/winsim/include" \
  "$here/sddl_fuzz.cpp" "$root/src/winsim/security/descriptor.cpp" \
  -o "$work/sddl_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/sddl_fuzz" "$here/sddl_corpus" -max_len=1024 "$@"
