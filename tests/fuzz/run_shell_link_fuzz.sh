#!/bin/sh
# Builds the shell-link reader's fuzz target with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a bounded
# time on the committed seeds (the links of tests/windows/shell_link_rows.h
# and one in code page 932). New inputs go to a scratch corpus, never into
# the seeds.
#
#   tests/fuzz/run_shell_link_fuzz.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to $SHELL_LINK_FUZZ_TIME or 30. The work directory is
# $SHELL_LINK_FUZZ_DIR or build/fuzz-shell-link. Exits non-zero when the
# target crashes or breaks one of its checks; the input that did it is left
# in the work directory as crash-* and named on stderr.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-${SHELL_LINK_FUZZ_TIME:-30}}
[ $# -gt 0 ] && shift
work=${SHELL_LINK_FUZZ_DIR:-$root/build/fuzz-shell-link}
cxx=${CLANGXX:-clang++}

mkdir -p "$work/corpus"
"$cxx" -std=c++17 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/src/winsim" -I "$root/src/winsim/include" \
  "$here/shell_link_fuzz.cpp" "$root/src/winsim/shell/shell_link_file.cpp" "$root/src/winsim/core/codepage.cpp" \
  "$root/src/winsim/core/charset.cpp" \
  -o "$work/shell_link_fuzz"

. "$here/fuzz_run.sh"
run_fuzz_target "$work/shell_link_fuzz" "$here/shell_link_corpus" -max_len=4096 "$@"
