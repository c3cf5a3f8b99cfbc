#!/usr/bin/env bash
# run-fuzz.sh <harness|--all> <seconds> [libFuzzer options...]
#
# Builds the libFuzzer harnesses (build/fuzz, clang-19 with AddressSanitizer and UBSan) and fuzzes
# one harness, or every harness (--all, ZT5_JOBS at a time), for that many seconds. Each run starts
# from the saved inputs in tests/fuzz/corpus/<harness> and keeps what it finds in
# build/fuzz/corpus/<harness>. A crash, hang, leak or sanitizer report stops the run with a
# non-zero status and leaves its input in build/fuzz/artifacts/: fix the fault, and add the input
# to the saved ones. `run-fuzz.sh --list` prints the harnesses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/fuzz"
jobs=${ZT5_JOBS:-$(nproc)}

usage() {
  echo "usage: $0 <harness|--all|--list> [seconds] [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
target=$1
shift

"$root/scripts/install-deps.sh"
ZT5_TARGET=zt5_fuzzers "$root/scripts/build.sh" Fuzz ${ZT5_FUZZ_CMAKE_ARGS:-}
mapfile -t harnesses <"$dir/fuzzers.txt"

if [ "$target" = --list ]; then
  printf '%s\n' "${harnesses[@]}"
  exit 0
fi
[ $# -ge 1 ] || usage
seconds=$1
shift

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one harness in the foreground; its output goes to build/fuzz/logs/<harness>.log.
fuzz_one() {
  local name=$1
  shift
  local saved="$root/tests/fuzz/corpus/$name" work="$dir/corpus/$name" log="$dir/logs/$name.log"
  local options=(-max_total_time="$seconds" -timeout=120 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$dir/artifacts/$name-")
  [ -f "$root/tests/fuzz/$name.dict" ] && options+=(-dict="$root/tests/fuzz/$name.dict")
  mkdir -p "$work" "$dir/artifacts" "$dir/logs"
  if "$dir/tests/fuzz/$name" "${options[@]}" "$@" "$work" "$saved" >"$log" 2>&1; then
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
  else
    echo "$name: FAILED (log: $log)"
    tail -n 60 "$log"
    return 1
  fi
}

case "$target" in
  --all) selected=("${harnesses[@]}") ;;
  *)
    printf '%s\n' "${harnesses[@]}" | grep -qx -- "$target" || { echo "no harness $target" >&2; exit 2; }
    selected=("$target")
    ;;
esac

pids=()
status=0
for name in "${selected[@]}"; do
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  fuzz_one "$name" "$@" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
