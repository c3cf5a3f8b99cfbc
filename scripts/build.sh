#!/usr/bin/env bash
# build.sh <Release|Asan|Tsan|Arm64> [cmake options...]: configures and builds into build/<type>.
# Arm64 is a Release build cross-compiled for 64-bit Arm whose tests run under qemu-user.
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
fi
cmake -S "$root" -B "$dir" -G Ninja "${config[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs" ${ZT5_TARGET:+--target "$ZT5_TARGET"}
