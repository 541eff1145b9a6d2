#!/usr/bin/env bash
# Every ctest name is readable: a parameterised test is named after its
# case, never after its index or a dump of its parameter's bytes.
set -euo pipefail
build="$1"
names="$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')"
[ -n "$names" ] || { echo "no tests listed" >&2; exit 1; }
bad="$(printf '%s\n' "$names" | grep -E 'GetParam|/[0-9]+$|[^ -~]' || true)"
if [ -n "$bad" ]; then
  echo "tests without a readable name:" >&2
  printf "%s\n" "$bad" | sed "s/^/  /" >&2
  exit 1
fi
