#!/usr/bin/env bash
# Checks the include rules of docs/architecture.md: which folder's sources
# may include which folder's headers. Usage: check-includes.sh [SOURCE_ROOT]
# Prints each include that breaks a rule and exits 1; exits 0 when none does.
# A *_test.cc file, tests/ and bench/ may include any folder (the supervisor's
# tests take the menu program's built-in settings block, for one), except
# that menu/ and launcher/ never include each other.
# Everywhere, a header is named from the top of the tree, never by a path
# with "..": such an include would slip past the folder rules. Outside
# console/ (and the tests and benchmarks), no source includes termios.h or
# calls the terminal itself (tcsetattr, tcgetattr, tcsetpgrp, a TIOC ioctl...):
# console/terminal_control does that for the others.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || { echo "check-includes: cannot enter $root" >&2; exit 2; }

shared="common console names script handoff batch site"
declare -A allowed=(
  [common]="common"
  [site]="common site"
  [console]="common console"
  [names]="common site names"
  [script]="common console names script"
  [handoff]="common console names handoff"
  [batch]="common console names handoff batch"
  [menu]="$shared menu"
  [launcher]="$shared launcher"
  [supervisor]="common console site supervisor"
  [tools]="common console tools"
)
folders="${!allowed[*]} tests bench"

status=0
checked=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  [[ "$rest" =~ include[[:space:]]*\"([^/\"]+)/ ]] || continue
  target="${BASH_REMATCH[1]}"
  [[ " $folders " == *" $target "* ]] || continue  # not one of the project's folders
  folder="${file%%/*}"
  checked=$((checked + 1))
  rule=""
  if [[ "$folder" == menu && "$target" == launcher ]] || [[ "$folder" == launcher && "$target" == menu ]]; then
    rule="menu/ and launcher/ never include each other"
  elif [[ "$folder" == tests || "$folder" == bench || "$file" == *_test.cc ]]; then
    continue
  elif [[ " ${allowed[$folder]} " != *" $target "* ]]; then
    rule="$folder/ may include only: ${allowed[$folder]}"
  fi
  if [[ -n "$rule" ]]; then
    echo "$file:$line: includes $target/ ($rule)"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' ${!allowed[*]} tests bench \
           --include='*.cc' --include='*.h' 2>/dev/null)

# Relative includes, in every folder.
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  echo "$file:${rest%%:*}: includes a header by a relative path (name it from the top: folder/file.h)"
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?\.\.?/' ${!allowed[*]} tests bench \
           --include='*.cc' --include='*.h' 2>/dev/null)

# The terminal's settings belong to console/.
terminal_calls='(tc(set|get)attr|tc(set|get)pgrp|tcgetsid|tcdrain|tcflush|tcflow|tcsendbreak|cfmakeraw|cfset[io]?speed)[[:space:]]*\(|\bTIOC[A-Z]+\b'
for folder in ${!allowed[*]}; do
  [[ "$folder" == console ]] && continue
  while IFS= read -r hit; do
    file="${hit%%:*}"
    [[ "$file" == *_test.cc ]] && continue
    rest="${hit#*:}"
    echo "$file:${rest%%:*}: works on the terminal itself (termios.h and terminal calls belong to console/)"
    status=1
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/)?termios\.h>|$terminal_calls" "$folder" \
             --include='*.cc' --include='*.h' 2>/dev/null)
done

if [[ $checked -eq 0 ]]; then
  echo "check-includes: no includes found under $root" >&2
  exit 2
fi
[[ $status -eq 0 ]] && echo "check-includes: $checked includes follow the rules"
exit $status
