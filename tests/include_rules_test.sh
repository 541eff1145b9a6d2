#!/usr/bin/env bash
# The include-rule check passes on this tree, and fails (naming the file)
# on a copy where the launcher includes a header of the menu program and
# where the console includes the script model, and where the DOS names
# include the console.
set -uo pipefail
source_dir="$1"
check="$source_dir/scripts/check-includes.sh"
"$check" "$source_dir" || { echo "FAIL: the tree breaks its own include rules"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for bad in 'launcher/launcher.cc:#include "menu/main_loop.h"' 'console/keys.cc:#include "script/script.h"' \
           'menu/handoff_test.cc:#include "launcher/launcher.h"' 'names/dos_files.cc:#include "console/keys.h"'; do
  file="${bad%%:*}"
  rm -rf "$scratch/tree" && mkdir "$scratch/tree"
  (cd "$source_dir" && cp -r common console names script handoff batch menu launcher supervisor tools tests bench "$scratch/tree/")
  printf '%s\n' "${bad#*:}" >>"$scratch/tree/$file"
  out="$("$check" "$scratch/tree")"
  if [[ $? -ne 1 || "$out" != *"$file:"* ]]; then
    echo "FAIL: $file with ${bad#*:} was not reported: $out"
    exit 1
  fi
done
echo "include rules: 1 passed tree, 4 broken trees reported"
