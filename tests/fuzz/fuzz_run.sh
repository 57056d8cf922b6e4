# The run of a built fuzz target, shared by the run_*_fuzz.sh scripts (sourced
# after they set $seconds and $work): the committed seeds and a scratch
# corpus in $work/corpus, which new inputs go to; libFuzzer's progress goes to
# $work/fuzz.log, whose end is shown on a failure.
#
#   run_fuzz_target TARGET SEEDS [libFuzzer options ...]
#
# Exits non-zero when the target crashes or breaks one of its checks; the
# input that did it is left in $work as crash-* and named on stderr.
run_fuzz_target() {
  fuzz_target=$1
  fuzz_seeds=$2
  shift 2
  fuzz_status=0
  "$fuzz_target" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$work/" "$@" \
    "$work/corpus" "$fuzz_seeds" >"$work/fuzz.log" 2>&1 || fuzz_status=$?
  if [ "$fuzz_status" -ne 0 ]; then
    tail -n 40 "$work/fuzz.log" >&2
    echo "$(basename "$0"): the fuzz target failed (status $fuzz_status); see $work/crash-*" >&2
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$work/fuzz.log" || true
  echo "$(basename "$0"): no failure in ${seconds}s"
}
