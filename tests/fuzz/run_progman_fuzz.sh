#!/bin/sh
# Builds the Program Manager reply fuzz target with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) over the tool's sources
# (but its entry point), the message library and winsim, through
# build_fuzz_target.sh, and runs it for a bounded time on the committed
# seeds. New inputs go to a scratch corpus, never into the seeds.
#
#   tests/fuzz/run_progman_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $PROGMAN_FUZZ_TIME or 60. The work directory (binary,
# scratch corpus, crash inputs) is $PROGMAN_FUZZ_DIR or build/fuzz-progman;
# $PROGMAN_FUZZ_JOBS compilers run at once (default 4). Exits non-zero when
# the target crashes or breaks one of its checks; the input that did it is
# left there as crash-*.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${PROGMAN_FUZZ_TIME:-60}}
[ $# -gt 0 ] && shift
work=${PROGMAN_FUZZ_DIR:-$root/build/fuzz-progman}

mkdir -p "$work/corpus"
FUZZ_JOBS=${PROGMAN_FUZZ_JOBS:-${FUZZ_JOBS:-4}} "$here/build_fuzz_target.sh" "$here/progman_fuzz.cpp" "$work/progman_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/progman_fuzz" "$here/progman_corpus" -max_len=8192 "$@"
