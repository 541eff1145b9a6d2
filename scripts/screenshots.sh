#!/usr/bin/env bash
# Makes docs/screenshot.png: the launcher of $BUILD (else build/) on the demo
# menu, in a real xterm of 80x25 on a virtual X server (Xvfb), with the
# "System information" submenu open. xterm prints its screen's text on a key
# (print-immediate), so each step waits until the screen shows what it
# should; xwd then takes the window and netpbm turns it into a PNG.
# Run it again whenever the screen changes.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${BUILD:-$top/build}" && pwd)"
out="${1:-$top/docs/screenshot.png}"
for tool in Xvfb xterm xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" > /dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh screenshots)" >&2; exit 1; }
done

dir="$(mktemp -d /tmp/qxshot.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$top/examples/demo.mnu" "$top/examples/BULLETIN.TXT" "$dir/"

# A free display: Xvfb writes its number on the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$dir/display" 2> "$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"

# The screen saver waits for 5 minutes; the bulletin greets first.
env -u HT TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  xterm -geometry 80x25+0+0 -u8 -fn '-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1' -bw 0 -tn xterm-256color \
    -xrm "XTerm*printFileImmediate: $dir/screen" -xrm 'XTerm*printModeImmediate: 0' \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print-immediate()' \
    -e sh -c "cd '$dir' && exec '$build/menu' demo" > "$dir/xterm.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 100); do
  window="$(xdotool search --class xterm 2> /dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "screenshots: xterm did not start" >&2; cat "$dir/xterm.log" >&2; exit 1; }

# Waits until a print of the screen holds a text and two prints agree.
wait_for() {
  local last="" now
  for _ in $(seq 150); do
    rm -f "$dir"/screen*
    xdotool mousemove 20 20 key F12
    sleep 0.2
    now="$(cat "$dir"/screen* 2> /dev/null || true)"
    if [ "$now" = "$last" ] && grep -q "$1" <<< "$now"; then return 0; fi
    last="$now"
  done
  echo "screenshots: the screen never showed \"$1\"; it showed:" >&2
  sed 's/\x1b\[[0-9;]*m//g' <<< "$now" >&2
  return 1
}

wait_for "USER BULLETIN"
xdotool mousemove 20 20 key Escape
wait_for "QX Menu Demo"
xdotool mousemove 20 20 key s Return
wait_for "Busiest processes"
xdotool mousemove 2000 2000
sleep 0.2

xwd -silent -id "$window" | xwdtopnm 2> /dev/null | pnmtopng -compression 9 > "$dir/shot.png"
mv "$dir/shot.png" "$out"
echo "screenshots: wrote $out"
