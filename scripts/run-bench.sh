#!/usr/bin/env bash
# Builds and runs the writer's benchmark: conversions next to memcpy, the whole writer next to
# fwrite, each printed as a ratio to its bound. Extra arguments go to the benchmark program
# (for example --benchmark_filter=writer/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build/bench"
jobs=${ZT5_JOBS:-$(nproc)}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT5_BUILD_TESTS=OFF -DZT5_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target zt5avi-bench
# The "disk" files go to the working directory: the build folder, on the repository's disk.
cd "$dir"
exec "$dir/bench/zt5avi-bench" "$@"
