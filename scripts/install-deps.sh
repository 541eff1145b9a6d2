#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need. As root
# it runs apt-get; otherwise it prints the one apt-get line needed and fails.
set -euo pipefail

packages=(cmake make g++ pkg-config libncurses-dev libcrypt-dev libgtest-dev libvterm-dev clang libclang-rt-14-dev
          man-db procps tmux lintian dosbox xvfb xterm xfonts-base xdotool x11-apps openssh-server openssh-client
          bindfs fuse3 strace)
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev dialog whiptail)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "QX Menu needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
