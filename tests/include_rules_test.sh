#!/usr/bin/env bash
# The include-rule check passes on this tree, and fails (naming the file)
# on a copy with each kind of break: a folder including one it may not, the
# menu program's tests including the launcher, a header named by a relative
# path, termios.h or a terminal call outside console/, the DOS names
# including the console.
set -uo pipefail
source_dir="$1"
check="$source_dir/scripts/check-includes.sh"
"$check" "$source_dir" || { echo "FAIL: the tree breaks its own include rules"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for bad in 'launcher/launcher.cc:#include "menu/main_loop.h"' 'console/keys.cc:#include "script/script.h"' \
           'menu/handoff_test.cc:#include "launcher/launcher.h"' 'launcher/launcher.cc:#include "../menu/startup.h"' \
           'tests/e2e/launcher_e2e_test.cc:#include "../../menu/startup.h"' 'batch/batch_run.cc:#include <termios.h>' \
           'handoff/dir_wait.cc:void Raw(struct termios* t) { tcsetattr(0, TCSANOW, t); }' \
           'batch/batch_programs.cc:int Leader() { return tcgetpgrp(0); }' \
           'launcher/menu_run.cc:int Rows() { struct winsize w; return ioctl(0, TIOCGWINSZ, &w); }' \
           'names/dos_files.cc:#include "console/keys.h"'; do
  file="${bad%%:*}"
  rm -rf "$scratch/tree" && mkdir "$scratch/tree"
  (cd "$source_dir" && cp -r common console names site script handoff batch menu launcher supervisor tools tests bench "$scratch/tree/")
  printf '%s\n' "${bad#*:}" >>"$scratch/tree/$file"
  out="$("$check" "$scratch/tree")"
  if [[ $? -ne 1 || "$out" != *"$file:"* ]]; then
    echo "FAIL: $file with ${bad#*:} was not reported: $out"
    exit 1
  fi
done
echo "include rules: 1 passed tree, 10 broken trees reported"
