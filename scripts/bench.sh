#!/usr/bin/env bash
# The cost of a full migration as the machine grows: for each size, a machine
# made by tests/bench/make_machine.py (SIZE server entries, SIZE/10 serial
# ports, all in the old format) is migrated by the native build, by the
# Windows build under Wine, and by the baseline (tests/bench/baseline.c: the
# platform calls the end state needs, each made once), natively and under
# Wine. Prints one table row per size: seconds, the tool's time against the
# baseline's, platform calls per entry (counted by winsim), and the growth
# for ten times the size. Figures only: nothing here passes or fails on time;
# the run fails when a build is missing or the tool's result differs from
# the baseline's on the same platform (the profile files, byte for byte).
# With --repeat N each run is made N times and the median time is shown
# (the figures vary while other work shares the machine); --wine-sizes
# limits the Wine runs to some of the sizes (the rest show "-").
#
#   scripts/bench.sh [--sizes "100 500 1000 5000"] [--wine-sizes "..."] [--repeat N] [--no-wine]
#                    [--native-bin DIR] [--dist DIR] [--baseline-exe FILE] [--work DIR]
#
# Defaults: the native preset's build/native/bin (migrate, bench_baseline),
# the windows preset's build/windows/dist and build/windows/tests/bench_baseline.exe.
set -uo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$caller" "$1" ;; esac; }

sizes="100 500 1000 5000"
wine_sizes=
repeat=1
wine_runs=1
native_bin=$root/build/native/bin
dist=$root/build/windows/dist
baseline_exe=$root/build/windows/tests/bench_baseline.exe
work=
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --wine-sizes) wine_sizes=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --no-wine) wine_runs=0 ;;
    --native-bin) native_bin=$(abs "$2"); shift ;;
    --dist) dist=$(abs "$2"); shift ;;
    --baseline-exe) baseline_exe=$(abs "$2"); shift ;;
    --work) work=$(abs "$2"); shift ;;
    *) echo "usage: $0 [--sizes \"N ...\"] [--wine-sizes \"N ...\"] [--repeat N] [--no-wine] [--native-bin DIR]" \
            "[--dist DIR] [--baseline-exe FILE] [--work DIR]" >&2
       exit 2 ;;
  esac
  shift
done

for f in "$native_bin/migrate" "$native_bin/bench_baseline"; do
  [ -x "$f" ] || { echo "missing $f (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
done
if [ "$wine_runs" = 1 ]; then
  if ! command -v wine >/dev/null 2>&1; then
    echo "wine is not installed: native figures only" >&2
    wine_runs=0
  fi
  for f in "$dist/migrate.exe" "$baseline_exe"; do
    [ -f "$f" ] || { echo "missing $f (cmake --preset windows && cmake --build --preset windows)" >&2; exit 1; }
  done
fi

own_work=0
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX") || exit 1
  own_work=1
fi
mkdir -p "$work"

install_win='C:\Program Files\Velmor\ZAD Client'
install_rel='drive_c/Program Files/Velmor/ZAD Client'
profiles="RAVAROZU.INI SERVERS.INI STACKS.INI"
failed=0

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# The sum of the report's "Calls made" lines (names may hold digits: IsWow64Process).
calls() { awk '/^Calls made/ { on = 1; next } on && /^  [A-Za-z0-9_]+=/ { split($1, f, "="); n += f[2]; next } on { on = 0 }
               END { print n + 0 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / n }'; }
# The median of the figures given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# True when the size is one of the Wine sizes (all when none are given).
wine_size() { [ -z "$wine_sizes" ] && return 0; case " $wine_sizes " in *" $1 "*) return 0 ;; esac; return 1; }

# The same profile files in two installs; a difference is reported.
same_result() {
  local what=$1 a=$2 b=$3 f
  for f in $profiles; do
    if ! cmp -s "$a/$f" "$b/$f"; then
      echo "$what: $f differs from the baseline's" >&2
      failed=1
      return 1
    fi
  done
}

# ------------------------------------------------------------------ Wine
prefix=$work/prefix
wine_env() {
  export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  unset DISPLAY WAYLAND_DISPLAY
}
wine_setup() {
  wine_env
  mkdir -p "$HOME"
  wineboot -i >/dev/null 2>&1
  # One server for every run: its start is not part of any figure.
  wineserver -p >/dev/null 2>&1
}
# Lays the machine's install folder (and PROGRAMS) into the prefix and runs
# COMMAND; prints the seconds.
wine_run() {
  local machine=$1 programs=$2
  shift 2
  local target="$prefix/$install_rel"
  rm -rf "$target"
  mkdir -p "$target"
  cp -r "$machine/$install_rel/." "$target/"
  [ -n "$programs" ] && cp -r "$programs/." "$target/"
  local t0 t1
  t0=$(now)
  QVNMUI_MESSAGE_LOG='C:\bench-messages.log' wine "$@" >/dev/null 2>&1
  t1=$(now)
  seconds "$t0" "$t1"
}
wine_done() { [ "$wine_runs" = 1 ] && { wine_env; wineserver -k >/dev/null 2>&1; }; }
trap 'wine_done; [ "$own_work" = 1 ] && rm -rf "$work"' EXIT
[ "$wine_runs" = 1 ] && wine_setup

# ------------------------------------------------------------------ the runs
declare -A native_s wine_s
printf '%-7s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' size native_s wine_s base_s wine/base calls/ent base/ent \
  calls/base grow_nat grow_wine
for n in $sizes; do
  m=$work/m$n
  python3 tests/bench/make_machine.py "$m" --servers "$n" || exit 1

  times=()
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$work/tool"
    cp -r "$m" "$work/tool"
    t0=$(now)
    "$native_bin/migrate" --machine "$work/tool" --deploy --count-calls -- "$install_win" >"$work/tool.report" || failed=1
    t1=$(now)
    times+=("$(seconds "$t0" "$t1")")
  done
  native_s[$n]=$(median "${times[@]}")
  rm -rf "$work/base"
  cp -r "$m" "$work/base"
  "$native_bin/bench_baseline" --machine "$work/base" --count-calls -- "$install_win" >"$work/base.report" || failed=1
  tool_calls=$(calls "$work/tool.report")
  base_calls=$(calls "$work/base.report")
  same_result "native, $n entries" "$work/tool/$install_rel" "$work/base/$install_rel"

  w=- b=- wr=-
  if [ "$wine_runs" = 1 ] && wine_size "$n"; then
    wt=() bt=()
    for ((r = 0; r < repeat; r++)); do
      wt+=("$(wine_run "$m" "$dist" "$install_win\\migrate.exe" "$install_win")")
      rm -rf "$work/wine-tool"
      cp -r "$prefix/$install_rel" "$work/wine-tool"
      bt+=("$(wine_run "$m" "" "$baseline_exe" "$install_win")")
      same_result "Wine, $n entries" "$work/wine-tool" "$prefix/$install_rel"
    done
    w=$(median "${wt[@]}")
    b=$(median "${bt[@]}")
    wr=$(ratio "$w" "$b")
  fi
  wine_s[$n]=$w
  tenth=$((n / 10))
  gn=- gw=-
  if [ $((tenth * 10)) = "$n" ] && [ -n "${native_s[$tenth]:-}" ]; then
    gn=$(ratio "${native_s[$n]}" "${native_s[$tenth]}")
    gw=$(ratio "$w" "${wine_s[$tenth]}")
  fi
  printf '%-7s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' "$n" "${native_s[$n]}" "$w" "$b" "$wr" "$(per "$tool_calls" "$n")" \
    "$(per "$base_calls" "$n")" "$(ratio "$tool_calls" "$base_calls")" "$gn" "$gw"
done
exit $failed
