#!/usr/bin/env bash
# make screenshots makes a PNG of the real menu in xterm: the script runs to
# its end and writes an image of an 80x25 xterm (skipped, status 77, when
# the X tools are missing).
set -euo pipefail
top="$1"
build="$2"
for tool in Xvfb xterm xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
dir="$(mktemp -d /tmp/qxshottest.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
BUILD="$build" "$top/scripts/screenshots.sh" "$dir/shot.png"
header="$(head -c 24 "$dir/shot.png" | od -An -tx1 | tr -d ' \n')"
[ "${header:0:16}" = 89504e470d0a1a0a ] || { echo "not a PNG: $header"; exit 1; }
width=$((16#${header:32:8}))
height=$((16#${header:40:8}))
# 80x25 cells of the 10x20 font, with a border of a few pixels.
if [ "$width" -lt 800 ] || [ "$width" -gt 820 ] || [ "$height" -lt 500 ] || [ "$height" -gt 520 ]; then
  echo "the image is ${width}x${height}, not an 80x25 xterm"
  exit 1
fi
