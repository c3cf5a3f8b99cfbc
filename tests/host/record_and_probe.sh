#!/usr/bin/env bash
# record_and_probe.sh <output folder> <recorder command...>: records three frames of a packed
# Bayer pattern through the writer module (the recorder may run under an emulator) and checks
# that ffprobe on this machine reads the stream back as written.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
file="$dir/recording.avi"
rm -f "$file"
"$@" -f BayerRG12p -s 640x480 -r 10 -n 3 "$file" >/dev/null
probe=$(ffprobe -v error -count_packets -select_streams v:0 \
  -show_entries stream=codec_name,pix_fmt,width,height,nb_read_packets -of default=noprint_wrappers=1 "$file")
expected=$'codec_name=rawvideo\nwidth=640\nheight=480\npix_fmt=bgr24\nnb_read_packets=3'
if [ "$probe" != "$expected" ]; then
  echo "ffprobe reads:"
  echo "$probe"
  echo "expected:"
  echo "$expected"
  exit 1
fi
