#!/usr/bin/env bash
# make demo without a terminal: the menu cannot start, and the demo says so
# and fails with the menu's status instead of ending as if all went well.
set -uo pipefail
source_dir="$1"
build_dir="$2"
err="$(BUILD="$build_dir" setsid -w bash "$source_dir/scripts/demo.sh" < /dev/null 2>&1 > /dev/null)"
status=$?
if [[ $status -eq 0 || "$err" != *"demo: the menu ended with status $status"* ]]; then
  echo "FAIL: status $status, output: $err"
  exit 1
fi
echo "demo without a terminal: 1 passed, 0 failed"
