#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error and no warning
# allowed), installs it, shows the demo's first screen from the installed
# programs, changes the site settings and the security password, reinstalls
# it and upgrades it twice (1.0.1, whose import fails because MENUQX is
# made read-only, then 1.0.2) keeping them, removes and purges it and checks
# that nothing of it is left.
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
# The security password can be set at once: /etc/qxmenu is there. It is
# set to the published one again, so that other tests on this machine that
# type it at the gate are not disturbed.
mode=$(stat -c '%a %U' /etc/qxmenu 2> /dev/null || echo missing)
if [ "$mode" != "755 root" ]; then
  echo "package test: /etc/qxmenu is $mode, not 755 root"
  status=1
fi
gate=$(cd /usr/bin && timeout 5 script -qc "TERM=xterm menusup" /dev/null < /dev/null 2>&1 || true)
if ! grep -q "menusup --set-password" <<< "$gate"; then
  echo "package test: the gate does not say that the published security password is in force"
  status=1
fi
(sleep 1; printf 'super\r'; sleep 0.5; printf 'super\r'; sleep 0.5; printf 'super\r'; sleep 1) |
  script -qc "menusup --set-password" /dev/null > "$dir/set-password.txt" 2>&1 || true
if [ ! -f /etc/qxmenu/menusup.pass ] || ! grep -q "security password is changed" "$dir/set-password.txt"; then
  echo "package test: menusup --set-password did not write /etc/qxmenu/menusup.pass:"
  cat "$dir/set-password.txt"
  status=1
fi
# A site's settings survive a reinstallation and two upgrades (the same
# package with its version raised), the first of which cannot import them:
# the exit password and header text changed with menusup are there after
# the second.
version=$(dpkg-deb -f "$deb" Version)
for next in 1 2; do
  newer="$dir/newer$next"
  dpkg-deb -R "$deb" "$newer"
  sed -i "s/^Version: .*/Version: ${version%.*}.$((${version##*.} + next))/" "$newer/DEBIAN/control"
  dpkg-deb -b "$newer" "$dir/qxmenu_$next.deb" > /dev/null
done
printf 'TECHSUPPORT = "555-0100"\nEXITPASSWORD = "Opal"\n' > "$dir/site.txt"
(cd /usr/bin && menusup --import "$dir/site.txt")
# "Opal" filled with "#" and scrambled: the stored form of the exit password.
site_lines=('TECHSUPPORT = "555-0100"' 'EXITPASSWORDSTORED = 52 6d 64 69 26 20 26 20')
site_kept() {  # $1: what was installed
  local kept line
  kept=$(cd /usr/bin && menusup --export -)
  for line in "${site_lines[@]}"; do
    if ! grep -qxF "$line" <<< "$kept"; then
      echo "package test: after $1 the settings lack: $line"
      status=1
    fi
  done
}
dpkg -i "$deb" > /dev/null
site_kept "a reinstallation"
[ -e /var/lib/qxmenu ] && { echo "package test: the reinstallation left /var/lib/qxmenu behind"; status=1; }
# 1.0.1 is unpacked read-only: its import fails, and the settings are kept.
dpkg-statoverride --add root root 0555 /usr/bin/MENUQX
if ! dpkg -i "$dir/qxmenu_1.deb" > "$dir/upgrade1.txt" 2>&1; then
  echo "package test: the upgrade whose import fails failed:"
  cat "$dir/upgrade1.txt"
  status=1
fi
dpkg-statoverride --remove /usr/bin/MENUQX
if ! grep -q "kept in /var/lib/qxmenu/settings.txt" "$dir/upgrade1.txt" || [ ! -f /var/lib/qxmenu/settings.txt ]; then
  echo "package test: the failed import did not keep the settings:"
  cat "$dir/upgrade1.txt"
  status=1
fi
dpkg -i "$dir/qxmenu_2.deb" > /dev/null 2>&1
site_kept "the upgrade after the failed import"
[ -e /var/lib/qxmenu ] && { echo "package test: the second upgrade left /var/lib/qxmenu behind"; status=1; }
dpkg -r qxmenu > /dev/null
for f in $files; do
  if [ -e "$f" ]; then
    echo "package test: $f is left after removal"
    status=1
  fi
done
[ -e /usr/bin/.MENUQX.lock ] && { echo "package test: the save lock is left after removal"; status=1; }
[ -f /etc/qxmenu/menusup.pass ] || { echo "package test: the removal took the security password"; status=1; }
# The maintainer scripts keep the package known until it is purged, which
# takes the security password and /etc/qxmenu.
dpkg --purge qxmenu > /dev/null
[ -e /etc/qxmenu ] && { echo "package test: /etc/qxmenu is left after purging"; status=1; }
[ $status -eq 0 ] && echo "package test: the package installs, runs and removes cleanly"
[ $status -eq 0 ] || echo "package test: FAILED"
exit $status
