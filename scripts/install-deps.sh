#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmark (with its peers OpenCV and
# libyuv, linked into the benchmark only) and the demo need, and those of the Arm64 build (the
# cross compiler, qemu-user and the arm64 -dev packages of the libraries the tests link;
# header-only packages of architecture "all" serve both). Does nothing when they are all
# present; runs apt-get update once when something must be installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang-19 libclang-rt-19-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-core-dev libopencv-imgproc-dev libyuv-dev
  ffmpeg
  locales
  g++-aarch64-linux-gnu qemu-user
  libspdlog-dev:arm64 libfmt-dev:arm64 libpugixml-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
# Through env: sudo resets the environment, which would drop DEBIAN_FRONTEND.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
