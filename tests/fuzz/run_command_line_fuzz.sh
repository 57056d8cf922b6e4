#!/bin/sh
# Builds the fuzz target of the tool's command line (through
# build_fuzz_target.sh, with the tool's entry point and the native host's
# options) and runs it for a bounded time on the committed seeds. Whole runs work on copies of the
# client's base image (tests/scenarios/bases/client) with the English
# resource module, made here from its string table. New inputs go to a
# scratch corpus, never into the seeds.
#
#   tests/fuzz/run_command_line_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $COMMAND_LINE_FUZZ_TIME or 30. The work directory is
# $COMMAND_LINE_FUZZ_DIR or build/fuzz-command-line. Exits non-zero when the
# target crashes or breaks one of its checks; the input that did it is left
# in the work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${COMMAND_LINE_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${COMMAND_LINE_FUZZ_DIR:-$root/build/fuzz-command-line}
cxx=${CLANGXX:-clang++}

mkdir -p "$work/corpus"
# The native host's main() is linked as HostMain, which the target calls.
FUZZ_EXTRA_FLAGS=-Dmain=HostMain "$here/build_fuzz_target.sh" "$here/command_line_fuzz.cpp" \
  "$work/command_line_fuzz" "$root/src/install/migrate/main.cpp" "$root/src/winsim/host/host_main.cpp"
"$cxx" -std=c++17 -O1 "$root/src/winsim/tools/rc2module.cpp" -o "$work/rc2module"
"$work/rc2module" "$root/src/install/qvnmui/strings/en.rc" "$work/migratUI.DLL"

export COMMAND_LINE_FUZZ_IMAGE="$root/tests/scenarios/bases/client"
export COMMAND_LINE_FUZZ_MODULE="$work/migratUI.DLL"
. "$here/fuzz_run.sh"
run_fuzz_target "$work/command_line_fuzz" "$here/command_line_corpus" -max_len=1024 -close_fd_mask=1 "$@"
