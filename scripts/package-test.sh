#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error and no warning
# allowed), installs it, shows the demo's first screen from the installed
# programs, changes the site settings, reinstalls and upgrades it keeping
# them, removes it and checks that nothing of it is left.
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
  echo "package test: lintian is missing (scripts/install-deps.sh test installs it)"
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
status=0
if ! grep -q "QX Menu Demo" <<< "$screen"; then
  echo "package test: the installed menu did not show the demo"
  status=1
fi
# A site's settings survive a reinstallation and an upgrade to a higher
# version (the same package with its version raised): the exit password and
# header text changed with menusup are there afterwards.
newer="$dir/newer"
dpkg-deb -R "$deb" "$newer"
sed -i 's/^Version: .*/&+1/' "$newer/DEBIAN/control"
dpkg-deb -b "$newer" "$dir/qxmenu_newer.deb" > /dev/null
printf 'TECHSUPPORT = "555-0100"\nEXITPASSWORD = "Opal"\n' > "$dir/site.txt"
(cd /usr/bin && menusup --import "$dir/site.txt")
for package in "$deb" "$dir/qxmenu_newer.deb"; do
  dpkg -i "$package" > /dev/null
  kept=$(cd /usr/bin && menusup --export -)
  # "Opal" filled with "#" and scrambled: the stored form of the exit password.
  for line in 'TECHSUPPORT = "555-0100"' 'EXITPASSWORDSTORED = 52 6d 64 69 26 20 26 20'; do
    if ! grep -qxF "$line" <<< "$kept"; then
      echo "package test: after installing $(basename "$package") the settings lack: $line"
      status=1
    fi
  done
  if [ -e /var/lib/qxmenu ]; then
    echo "package test: installing $(basename "$package") left /var/lib/qxmenu behind"
    status=1
  fi
done
dpkg -r qxmenu > /dev/null
for f in $files; do
  if [ -e "$f" ]; then
    echo "package test: $f is left after removal"
    status=1
  fi
done
# The maintainer scripts keep the package known until it is purged.
dpkg --purge qxmenu > /dev/null
[ $status -eq 0 ] && echo "package test: the package installs, runs and removes cleanly"
[ $status -eq 0 ] || echo "package test: FAILED"
exit $status
