#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on its seed corpus for a
# bounded time (seconds, default 10). A crash fails the run and leaves its
# input in build-fuzz/crashes/ to become a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_FUZZ=ON -DQX_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc)" > /dev/null
mkdir -p build-fuzz/crashes
status=0
for target in script prompts batch answers keys settings settings_text mainloop bulletin files supervisor; do
  # Absolute paths: a target may change its directory (libFuzzer reads the
  # corpus files one by one as it runs them).
  work="$PWD/build-fuzz/corpus-$target"
  rm -rf "$work"
  cp -r "tests/fuzz/corpus/$target" "$work"
  log="build-fuzz/fuzz-$target.log"
  # Regression cases first: every input kept in the corpus must still pass.
  if ! "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$PWD/build-fuzz/crashes/" "$work" > "$log" 2>&1; then
    echo "fuzz $target: FAILED (see $log)"
    status=1
  else
    runs=$(grep -aoE 'Done [0-9]+ runs' "$log" | awk '{print $2}' | tail -n 1 || true)
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no crash"
  fi
done
exit $status
