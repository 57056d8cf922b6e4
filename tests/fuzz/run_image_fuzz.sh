#!/bin/sh
# Builds the fuzz target of the host's reading of a machine image
# (machine.ini, registry.reg, the drive folders; through
# build_fuzz_target.sh) and runs it for a bounded time on the committed
# seeds. New inputs go to a scratch corpus, never into the seeds.
#
#   tests/fuzz/run_image_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $IMAGE_FUZZ_TIME or 30. The work directory is
# $IMAGE_FUZZ_DIR or build/fuzz-image. Exits non-zero when the target
# crashes or breaks one of its checks; the input that did it is left in the
# work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${IMAGE_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${IMAGE_FUZZ_DIR:-$root/build/fuzz-image}

mkdir -p "$work/corpus"
"$here/build_fuzz_target.sh" "$here/image_fuzz.cpp" "$work/image_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/image_fuzz" "$here/image_corpus" -max_len=4096 "$@"
