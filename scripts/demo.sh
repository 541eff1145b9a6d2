#!/usr/bin/env bash
# Runs the demo menu in a fresh temporary menu directory (the programs of
# $BUILD, else build/). Ends with the menu's status, and says why when the
# menu could not run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${BUILD:-$top/build}" && pwd)"
dir="$(mktemp -d /tmp/qxdemo.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
cp "$top/examples/demo.mnu" "$top/examples/BULLETIN.TXT" "$dir/"
cd "$dir"
status=0
"$build/menu" demo /B /S:1 || status=$?
if [ $status -ne 0 ]; then
  echo "demo: the menu ended with status $status (menu(1) and MENUQX(1) list the statuses)" >&2
  exit $status
fi
