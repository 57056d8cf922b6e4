#!/bin/sh
# Builds the fuzz target of the whole tool on an image with malformed
# registry values and profile files (through build_fuzz_target.sh, with the
# tool's entry point) and runs it for a bounded time on the committed seeds.
# The runs work on copies of the client's base image
# (tests/scenarios/bases/client) with the English resource module, made
# here from its string table. New inputs go to a scratch corpus, never into
# the seeds.
#
#   tests/fuzz/run_migration_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $MIGRATION_FUZZ_TIME or 30. The work directory is
# $MIGRATION_FUZZ_DIR or build/fuzz-migration. Exits non-zero when the
# target crashes or breaks one of its checks; the input that did it is left
# in the work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${MIGRATION_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${MIGRATION_FUZZ_DIR:-$root/build/fuzz-migration}
cxx=${CLANGXX:-clang++}

mkdir -p "$work/corpus"
"$here/build_fuzz_target.sh" "$here/migration_fuzz.cpp" "$work/migration_fuzz" \
  "$root/src/install/migrate/main.cpp"
"$cxx" -std=c++17 -O1 "$root/src/winsim/tools/rc2module.cpp" -o "$work/rc2module"
"$work/rc2module" "$root/src/install/qvnmui/strings/en.rc" "$work/migratUI.DLL"

export MIGRATION_FUZZ_IMAGE="$root/tests/scenarios/bases/client"
export MIGRATION_FUZZ_MODULE="$work/migratUI.DLL"
. "$here/fuzz_run.sh"
run_fuzz_target "$work/migration_fuzz" "$here/migration_corpus" -max_len=4096 "$@"
