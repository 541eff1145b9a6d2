#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error and no warning
# allowed), installs it, shows the demo's first screen from
# the installed programs, removes it and checks that nothing of it is left.
# It changes the system, so it runs only as root (CI runs it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg > /dev/null; then
  echo "package test: skipped (needs root and dpkg)"
  exit 0
fi
make package > /dev/null
deb=$(ls build-package/qxmenu_*.deb | head -n 1)
if ! command -v lintian > /dev/null; then
  echo "package test: lintian is missing (scripts/install-deps.sh installs it)"
  exit 1
fi
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  grep -v 'root privileges' <<< "$report"
  echo "package test: lintian reports errors or warnings (above); FAILED"
  exit 1
fi
echo "package test: lintian finds no error and no warning"
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
dpkg -i "$deb" > /dev/null
dir=$(mktemp -d /tmp/qxpackage.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp /usr/share/doc/qxmenu/examples/demo.mnu "$dir/"
screen=$(cd "$dir" && timeout 3 script -qc "TERM=xterm-256color /usr/bin/menu demo" /dev/null < /dev/null || true)
dpkg -r qxmenu > /dev/null
status=0
if ! grep -q "QX Menu Demo" <<< "$screen"; then
  echo "package test: the installed menu did not show the demo"
  status=1
fi
for f in $files; do
  if [ -e "$f" ]; then
    echo "package test: $f is left after removal"
    status=1
  fi
done
[ $status -eq 0 ] && echo "package test: the package installs, runs and removes cleanly"
[ $status -eq 0 ] || echo "package test: FAILED"
exit $status
