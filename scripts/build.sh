#!/usr/bin/env bash
# build.sh <Release|Asan|Tsan|Arm64|Fuzz> [cmake options...]: configures and builds into build/<type>.
# Arm64 is a Release build cross-compiled for 64-bit Arm whose tests run under qemu-user. Fuzz
# builds the libFuzzer harnesses with clang-19 (scripts/run-fuzz.sh runs them); warnings are errors
# in the g++ builds, clang's own do not stop it.
# ZT5_TARGET names one target to build instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
type=${1:-Release}
shift || true
dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
jobs=${ZT5_JOBS:-$(nproc)}
config=(-DCMAKE_BUILD_TYPE="$type")
if [ "$type" = Arm64 ]; then
  config=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
elif [ "$type" = Fuzz ]; then
  config+=(-DCMAKE_CXX_COMPILER=clang++-19 -DZT5_WERROR=OFF)
fi
cmake -S "$root" -B "$dir" -G Ninja "${config[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs" ${ZT5_TARGET:+--target "$ZT5_TARGET"}
