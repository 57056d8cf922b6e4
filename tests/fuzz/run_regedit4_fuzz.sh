#!/bin/sh
# Builds the REGEDIT4 reader and writer's fuzz target (through
# build_fuzz_target.sh) and runs it for a bounded time on the committed
# seeds. New inputs go to a scratch corpus, never into the seeds.
#
#   tests/fuzz/run_regedit4_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $REGEDIT4_FUZZ_TIME or 30. The work directory is
# $REGEDIT4_FUZZ_DIR or build/fuzz-regedit4. Exits non-zero when the target
# crashes or breaks one of its checks; the input that did it is left in the
# work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${REGEDIT4_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${REGEDIT4_FUZZ_DIR:-$root/build/fuzz-regedit4}

mkdir -p "$work/corpus"
"$here/build_fuzz_target.sh" "$here/regedit4_fuzz.cpp" "$work/regedit4_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/regedit4_fuzz" "$here/regedit4_corpus" -max_len=4096 "$@"
