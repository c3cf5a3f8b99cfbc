#!/usr/bin/env bash
# The main job: builds the Release tree and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Release
mkdir -p "$root/out"
"$root/build/release/host/zt5-smoke" "$root/out/zt5-smoke.bin"
