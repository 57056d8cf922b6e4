#!/bin/sh
# Builds the fuzz target of what waits for the next restart (the
# PendingFileRenameOperations data and wininit.ini; through
# build_fuzz_target.sh) and runs it for a bounded time on the committed
# seeds. New inputs go to a scratch corpus, never into the seeds.
#
#   tests/fuzz/run_pending_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $PENDING_FUZZ_TIME or 30. The work directory is
# $PENDING_FUZZ_DIR or build/fuzz-pending. Exits non-zero when the target
# crashes or breaks one of its checks; the input that did it is left in the
# work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${PENDING_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${PENDING_FUZZ_DIR:-$root/build/fuzz-pending}

mkdir -p "$work/corpus"
"$here/build_fuzz_target.sh" "$here/pending_fuzz.cpp" "$work/pending_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/pending_fuzz" "$here/pending_corpus" -max_len=4096 "$@"
