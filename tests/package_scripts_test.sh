#!/usr/bin/env bash
# The package's maintainer scripts on an upgrade, run as dpkg runs them but
# on a program directory and a state directory of their own: the site's
# changed exit password and header text are in the new MENUQX afterwards,
# whether the installed menusup can export or is one from before --export;
# a copy that an upgrade could not import survives until one can.
set -uo pipefail
source_dir="$1"
build_dir="$2"
work=$(mktemp -d /tmp/qxscripts.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

# A maintainer script with the places of this run.
make_script() {
  sed -e "s|@CMAKE_INSTALL_FULL_BINDIR@|$work/bin|g" -e "s|@QX_PACKAGE_STATE_DIR@|$work/state|g" \
    -e "s|@QX_SECURITY_PASSWORD_FILE@|$work/etc/menusup.pass|g" "$source_dir/packaging/$1.in" > "$work/$1"
  chmod 755 "$work/$1"
}
for script in preinst postinst postrm; do make_script "$script"; done

# "Opal" filled with "#" and scrambled: the stored form of the exit password.
expected_password='EXITPASSWORDSTORED = 52 6d 64 69 26 20 26 20'
expected_header='TECHSUPPORT = "555-0100"'

upgrade() {  # $1: the name of the case; $2: "old" for a menusup without --export
  rm -rf "$work/bin" "$work/state"
  mkdir "$work/bin"
  cp "$build_dir/MENUQX" "$work/bin/MENUQX"
  cp "$build_dir/menusup" "$work/bin/menusup"
  printf '%s\nEXITPASSWORD = "Opal"\n' "$expected_header" > "$work/site.txt"
  (cd "$work/bin" && ./menusup --import "$work/site.txt") || { echo "FAIL $1: import"; failed=$((failed + 1)); return; }
  if [ "$2" = old ]; then
    printf '#!/bin/sh\necho "Usage: menusup" >&2\nexit 64\n' > "$work/bin/menusup"
  fi
  PATH="$work/bin:$PATH" "$work/preinst" upgrade 1.0.0 || { echo "FAIL $1: preinst"; failed=$((failed + 1)); return; }
  # The upgrade unpacks the programs as built.
  cp "$build_dir/MENUQX" "$work/bin/MENUQX"
  cp "$build_dir/menusup" "$work/bin/menusup"
  PATH="$work/bin:$PATH" "$work/postinst" configure 1.0.0 || { echo "FAIL $1: postinst"; failed=$((failed + 1)); return; }
  kept=$(cd "$work/bin" && ./menusup --export -)
  if grep -qxF "$expected_password" <<< "$kept" && grep -qxF "$expected_header" <<< "$kept" && [ ! -e "$work/state" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: after the upgrade:"
    echo "$kept" | grep -E '^(TECHSUPPORT|EXITPASSWORD)'
    ls -la "$work/state" 2> /dev/null
    failed=$((failed + 1))
  fi
}

upgrade "exporting menusup" new
upgrade "menusup from before --export" old

# An import that fails keeps the exported file and says how to import it.
rm -rf "$work/bin" "$work/state"
mkdir -p "$work/bin" "$work/state"
cp "$build_dir/MENUQX" "$work/bin/MENUQX"
cp "$build_dir/menusup" "$work/bin/menusup"
printf 'BULLETIN = maybe\n' > "$work/state/settings.txt"
message=$(PATH="$work/bin:$PATH" "$work/postinst" configure 1.0.0 2>&1)
status=$?
if [ $status -eq 0 ] && [ -f "$work/state/settings.txt" ] && [[ "$message" == *"menusup --import $work/state/settings.txt"* ]]; then
  passed=$((passed + 1))
else
  echo "FAIL failed import: status $status, message: $message"
  failed=$((failed + 1))
fi

# A fresh installation touches nothing.
rm -rf "$work/state"
if PATH="$work/bin:$PATH" "$work/preinst" install && [ ! -e "$work/state" ]; then
  passed=$((passed + 1))
else
  echo "FAIL fresh installation made $work/state"
  failed=$((failed + 1))
fi

# The programs of a version, unpacked as built; "read-only" as
# dpkg-statoverride may make the menu program.
unpack() {
  cp "$build_dir/MENUQX" "$work/bin/MENUQX"
  cp "$build_dir/menusup" "$work/bin/menusup"
  chmod "${1:-755}" "$work/bin/MENUQX"
}
settings() { (cd "$work/bin" && ./menusup --export -) | grep -E '^(TECHSUPPORT|EXITPASSWORD)'; }
check() {  # $1: the name of the check; the rest: the command that must succeed
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    settings
    ls -la "$work/state" 2> /dev/null
    failed=$((failed + 1))
  fi
}
site_settings() { [ "$(settings)" = "$(printf '%s\n%s' "$expected_header" "$expected_password")" ]; }

# 1.0.0 -> 1.0.1 -> 1.0.2: the import after 1.0.1 fails (the program is
# read-only), and the settings kept then are the ones 1.0.2 gets, not the
# values as built that 1.0.1 holds, together with what the administrator
# changed in 1.0.1 meanwhile ($2), if anything.
chain() {  # $1: the name of the case; $2: what is done between the upgrades
  rm -rf "$work/bin" "$work/state"
  mkdir "$work/bin"
  unpack
  printf '%s\nEXITPASSWORD = "Opal"\n' "$expected_header" > "$work/site.txt"
  (cd "$work/bin" && ./menusup --import "$work/site.txt")
  PATH="$work/bin:$PATH" "$work/preinst" upgrade 1.0.0
  unpack 555
  message=$(PATH="$work/bin:$PATH" "$work/postinst" configure 1.0.0 2>&1)
  check "$1: failed import kept and said so ($message)" \
    test -f "$work/state/settings.txt" -a -n "$(grep -F "menusup --import $work/state/settings.txt" <<< "$message")"
  # An upgrade that dpkg undoes keeps the copy.
  PATH="$work/bin:$PATH" "$work/postrm" abort-upgrade 1.0.1
  check "$1: abort-upgrade keeps the copy" grep -qxF "$expected_header" "$work/state/settings.txt"
  chmod 755 "$work/bin/MENUQX"
  (cd "$work/bin" && eval "$2")
  PATH="$work/bin:$PATH" "$work/preinst" upgrade 1.0.1 2> /dev/null
  unpack
  PATH="$work/bin:$PATH" "$work/postinst" configure 1.0.1
  check "$1: 1.0.2's import removed the copy" test ! -e "$work/state"
}
chain "nothing meanwhile" true
check "... 1.0.2 has the site's settings" site_settings
changed='printf "DEFAULTPRINTER = \"Laser\"\n" | ./menusup --import -'
chain "a setting changed meanwhile" "$changed"
check "... 1.0.2 has the site's settings" site_settings
check "... and the one changed meanwhile" grep -qxF 'DEFAULTPRINTER = "Laser"' <((cd "$work/bin" && ./menusup --export -))
imported='./menusup --import ../state/settings.txt && printf "TECHSUPPORT = \"555-0111\"\n" | ./menusup --import -'
chain "imported by hand, then a setting changed" "$imported"
check "... 1.0.2 has the setting changed last" test "$(settings)" = "$(printf 'TECHSUPPORT = "555-0111"\n%s' "$expected_password")"

# An upgrade that dpkg undoes puts the old program back with its settings:
# the copy preinst exported goes, so does what is left on a purge.
PATH="$work/bin:$PATH" "$work/preinst" upgrade 1.0.2
check "preinst exported" grep -qxF "$expected_password" "$work/state/settings.txt"
check "abort-upgrade removes the copy just exported" \
  env PATH="$work/bin:$PATH" "$work/postrm" abort-upgrade 1.0.3
check "... and the state directory" test ! -e "$work/state"
mkdir -p "$work/state" "$work/etc"
echo 'BULLETIN = OFF' > "$work/state/settings.txt"
touch "$work/etc/menusup.pass" "$work/etc/menusup.pass.Ab12Cd" "$work/bin/.MENUQX.lock"
check "remove takes the lock file" "$work/postrm" remove
check "... only" test ! -e "$work/bin/.MENUQX.lock" -a -e "$work/etc/menusup.pass" -a -e "$work/state/settings.txt"
touch "$work/bin/.MENUQX.lock"
check "purge" "$work/postrm" purge
check "purge removes the state, the password and the lock file" \
  test ! -e "$work/state" -a ! -e "$work/etc" -a ! -e "$work/bin/.MENUQX.lock"
check "postrm remove or upgrade without a state directory" sh -c "'$work/postrm' remove && '$work/postrm' upgrade 1.0.0"

echo "package maintainer scripts: $passed passed, $failed failed"
[ $failed -eq 0 ]
