#!/usr/bin/env bash
# Builds and runs a benchmark. By default the writer's: conversions next to their peers (OpenCV,
# libyuv) and to memcpy, the whole writer next to fwrite, each printed with its ratios. With
# "genicam" as the first argument, the node map's: loading descriptions of 2,000 to 16,000 nodes
# in several shapes, and saving and loading the values of 8 registers under a selector of 2,048
# and 16,384 values. Further arguments go to the benchmark program (for example
# --benchmark_filter=writer/ or --benchmark_repetitions=3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build/bench"
jobs=${ZT5_JOBS:-$(nproc)}
target=zt5avi-bench
if [[ ${1:-} == genicam ]]; then
  target=zt5genicam-bench
  shift
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT5_BUILD_TESTS=OFF -DZT5_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target "$target"
# The writer's "disk" files go to the working directory: the build folder, on the repository's disk.
cd "$dir"
exec "$dir/bench/$target" "$@"
