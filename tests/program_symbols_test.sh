#!/usr/bin/env bash
# The installed programs carry no test code: no symbol of the headless
# terminal, the pseudo-terminal harness or a dry run is in MENUQX, menu or
# menusup, and the launcher links no screen renderer. The unit-test program,
# which links all of these, shows that the names looked for are the ones the
# code has. Usage: program_symbols_test.sh BUILD_DIR
set -uo pipefail
build="$1"
test_code='Headless|vterm|PtySession|[Dd]ry_?[Rr]un|[Mm]ax_?[Ss]teps|ForTests?\b|TestHook'
renderer='\bRender(Screen|Glyph|Move|Pen)\('

symbols() {  # the defined symbols of a program, demangled
  nm -C --defined-only "$1" 2>/dev/null | cut -d' ' -f3-
}

status=0
unit="$(symbols "$build/tests/unit_tests")"
for pattern in "$test_code" "$renderer"; do
  if ! grep -qE "$pattern" <<<"$unit"; then
    echo "FAIL: the unit tests show no symbol matching $pattern; the names looked for are out of date"
    status=1
  fi
done
for program in MENUQX menu menusup; do
  all="$(symbols "$build/$program")"
  if ! grep -qE '^main$' <<<"$all"; then
    echo "FAIL: $program has no symbol table to look at"
    status=1
    continue
  fi
  found="$(grep -E "$test_code" <<<"$all")"
  if [[ -n "$found" ]]; then
    echo "FAIL: $program carries test code:"
    echo "$found"
    status=1
  fi
done
found="$(symbols "$build/menu" | grep -E "$renderer")"
if [[ -n "$found" ]]; then
  echo "FAIL: the launcher links the screen renderer:"
  echo "$found"
  status=1
fi
[[ $status -eq 0 ]] && echo "program symbols: no test code in MENUQX, menu, menusup; no renderer in menu"
exit $status
