#!/usr/bin/env bash
# Every test: the Release build, the AddressSanitizer/UBSan build, the threaded tests under
# ThreadSanitizer, the Arm64 build (the image pipeline's tests and one recording through the
# module, under qemu-user; ffprobe runs on this machine), and a short run of every fuzzing harness
# (clang-19, libFuzzer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=${ZT5_JOBS:-$(nproc)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for type in Release Asan Tsan; do
  echo "=== $type build (${SECONDS}s)"
  target=
  # The ThreadSanitizer build carries only the threaded tests: build nothing else.
  [ "$type" = Tsan ] && target=zt5_tests
  ZT5_TARGET=$target "$root/scripts/build.sh" "$type"
  dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
  echo "=== $type tests (${SECONDS}s)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done

# Only what its tests need; its CPU time (user + system, build and tests) is printed for the
# budget of CI.
echo "=== Arm64 build and tests (${SECONDS}s)"
TIMEFORMAT="=== Arm64 stage: %0Rs elapsed, %0Us user, %0Ss system"
time {
  ZT5_TARGET=zt5_arm64_tests "$root/scripts/build.sh" Arm64
  ctest --test-dir "$root/build/arm64" --output-on-failure -j "$jobs" --timeout 600 -L arm64
}
# A short fuzzing run of every harness on its saved inputs: a fault found once fails again here.
fuzz_seconds=${ZT5_FUZZ_SECONDS:-60}
echo "=== Fuzz, ${fuzz_seconds}s per harness (${SECONDS}s)"
"$root/scripts/run-fuzz.sh" --all "$fuzz_seconds"
echo "all tests passed (${SECONDS}s)"
