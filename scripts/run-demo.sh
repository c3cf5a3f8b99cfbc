#!/usr/bin/env bash
# The main job: builds the recorder and the writer module (Release; the tests are not needed), records
# a sample AVI through the module the way a host does (three seconds of a moving 1280x720 BayerRG8
# test pattern at 5 frames per second, demosaiced into RGB24), and shows what ffprobe reads back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
ZT5_TARGET=zt5avi-record "$root/scripts/build.sh" Release
mkdir -p "$root/out"
sample="$root/out/sample.avi"
"$root/build/release/bin/zt5avi-record" -f BayerRG8 -s 1280x720 -r 5 -n 15 "$sample"
echo
echo "ffprobe reads back:"
ffprobe -v error -count_packets \
  -show_entries format=format_name,duration,size:stream=codec_name,codec_tag_string,pix_fmt,width,height,r_frame_rate,nb_read_packets \
  -of default=noprint_wrappers=1 "$sample"
