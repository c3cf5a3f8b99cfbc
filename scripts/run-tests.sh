#!/usr/bin/env bash
# Every test, in named stages that each print their time (elapsed, and the CPU time of user and
# system): the Release build and its tests (and the benchmarks compiled, not run), the
# AddressSanitizer/UBSan build and its tests, the threaded tests under ThreadSanitizer, the Arm64
# build (every NEON kernel against the generic one and one recording through the module, under
# qemu-user; ffprobe runs on this machine), and a short run of every fuzzing harness (clang-19,
# libFuzzer).
#
# ZT5_STAGES picks stages by name (for example ZT5_STAGES="asan-build asan-tests"); the default is
# every stage in order. ZT5_JOBS sets the parallel jobs of builds and tests, ZT5_FUZZ_SECONDS the
# time of each fuzzing harness.
set -euo pipefail
# Each stage runs in a subshell (to time it): a failing command must still stop it.
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=${ZT5_JOBS:-$(nproc)}
fuzz_seconds=${ZT5_FUZZ_SECONDS:-60}

# g++ 12's leak checker guesses where a thread's block of a loaded library's thread-locals starts
# from its address, and for some memory layouts reads a wrong size and crashes at exit after
# every test passed (a change of a source path's length can move a program into such a layout):
# it is not asked to follow those blocks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

build() { # build <type> <target, or "" for all> [cmake options...]
  local type=$1 target=$2
  shift 2
  ZT5_TARGET=$target "$root/scripts/build.sh" "$type" "$@"
}
run_tests() { # run_tests <build folder> [ctest options...]
  local dir=$1
  shift
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

stage_release_build() { build Release ""; }
stage_release_tests() { run_tests release; }
# Compiled against the Release libraries so that they cannot fall behind the code; not run.
stage_bench_build() { build Release zt5_benchmarks -DZT5_BUILD_BENCH=ON; }
stage_asan_build() { build Asan ""; }
stage_asan_tests() { run_tests asan; }
# Only the threaded tests, and only what they need.
stage_tsan_build() { build Tsan zt5_tests; }
stage_tsan_tests() { run_tests tsan; }
stage_arm64_build() { build Arm64 zt5_arm64_tests; }
stage_arm64_tests() { run_tests arm64 -L arm64; }
stage_fuzz_build() { build Fuzz zt5_fuzzers; }
# A short run of every harness from its saved inputs: a fault found once fails again here. The
# harnesses run all at once, sharing the cores: each still fuzzes for its whole time, and the
# stage takes that time once instead of once per round of ZT5_JOBS harnesses.
stage_fuzz() {
  ZT5_JOBS=$(wc -l <"$root/build/fuzz/fuzzers.txt") "$root/scripts/run-fuzz.sh" --all "$fuzz_seconds"
}
stages=(release-build release-tests bench-build asan-build asan-tests tsan-build tsan-tests
        arm64-build arm64-tests fuzz-build fuzz)

read -r -a selected <<<"${ZT5_STAGES:-${stages[*]}}"
for name in "${selected[@]}"; do
  if ! declare -F "stage_${name//-/_}" >/dev/null; then
    echo "unknown stage '$name' (stages: ${stages[*]})" >&2
    exit 2
  fi
done

# The stages write to the script's output (3 and 4); `time` writes to the captured error output.
exec 3>&1 4>&2
TIMEFORMAT="%0R %0U %0S"
summary=()
for name in "${selected[@]}"; do
  echo "=== $name (${SECONDS}s)"
  times=$({ time "stage_${name//-/_}" >&3 2>&4; } 2>&1)
  read -r real user sys <<<"$times"
  line=$(printf '%-14s %5ss elapsed, %5ss user, %5ss system' "$name" "$real" "$user" "$sys")
  echo "=== $line"
  summary+=("$line")
done
echo "=== all tests passed (${SECONDS}s)"
printf '    %s\n' "${summary[@]}"
