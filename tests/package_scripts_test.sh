#!/usr/bin/env bash
# The package's maintainer scripts on an upgrade, run as dpkg runs them but
# on a program directory and a state directory of their own: the site's
# changed exit password and header text are in the new MENUQX afterwards,
# whether the installed menusup can export or is one from before --export.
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
    "$source_dir/packaging/$1.in" > "$work/$1"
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

# An upgrade that dpkg undoes puts the old program back with its settings:
# the exported copy goes; so does what is left on a purge.
for step in abort-upgrade purge; do
  mkdir -p "$work/state"
  echo 'BULLETIN = OFF' > "$work/state/settings.txt"
  if "$work/postrm" $step 1.0.0 && [ ! -e "$work/state" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL postrm $step left $work/state"
    failed=$((failed + 1))
  fi
done
if "$work/postrm" remove && "$work/postrm" upgrade 1.0.0; then
  passed=$((passed + 1))
else
  echo "FAIL postrm remove or upgrade without a state directory"
  failed=$((failed + 1))
fi

echo "package maintainer scripts: $passed passed, $failed failed"
[ $failed -eq 0 ]
