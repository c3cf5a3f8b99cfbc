#!/usr/bin/env bash
# build.sh <Release|Asan|Tsan> [cmake options...]: configures and builds into build/<type>.
# ZT5_TARGET names one target to build instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
type=${1:-Release}
shift || true
dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
jobs=${ZT5_JOBS:-$(nproc)}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -j "$jobs" ${ZT5_TARGET:+--target "$ZT5_TARGET"}
