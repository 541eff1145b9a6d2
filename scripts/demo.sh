#!/usr/bin/env bash
# Runs the demo menu in a fresh temporary menu directory.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(mktemp -d /tmp/qxdemo.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
cp "$top/examples/demo.mnu" "$top/examples/BULLETIN.TXT" "$dir/"
cd "$dir"
"$top/build/menu" demo /B /S:1 || true
