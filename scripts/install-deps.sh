#!/usr/bin/env bash
# Installs the Debian packages one use of the project needs, and no more:
#   scripts/install-deps.sh build        the build and the demo (make build, make demo)
#   scripts/install-deps.sh test         the tests and the fuzz targets (make test, make fuzz)
#   scripts/install-deps.sh package      the Debian package (make package)
#   scripts/install-deps.sh bench        the benchmarks (make bench)
#   scripts/install-deps.sh screenshots  the screenshot (make screenshots)
# As root it says in one line what it installs and why, and runs apt-get;
# otherwise it prints the one line to run as root and fails. No service
# starts while it installs, and what the install enabled at boot (the SSH
# server's ssh.service) is disabled again: the tests start their own sshd on
# a loopback port.
set -euo pipefail

use="${1:-build}"
build=(cmake make g++ pkg-config libncurses-dev libcrypt-dev)
case "$use" in
  build)
    packages=("${build[@]}")
    why="the compiler, CMake and the ncurses and crypt libraries" ;;
  test)
    packages=("${build[@]}" libgtest-dev libvterm-dev clang libclang-rt-14-dev man-db mandoc procps tmux
              dosbox xvfb xterm xfonts-base xdotool x11-apps openssh-server openssh-client dpkg-dev lintian)
    why="GoogleTest and libvterm; clang for the fuzz targets; man-db and mandoc for the manual pages;"
    why+=" Xvfb, xterm, xdotool and tmux to run the menu in real terminals; DOSBox to compare batch files;"
    why+=" an SSH server and client for the login tests (the tests start their own sshd, nothing is enabled);"
    why+=" dpkg-dev and lintian for the package" ;;
  package)
    packages=("${build[@]}" dpkg-dev)
    why="dpkg-dev for the package's dependencies" ;;
  bench)
    packages=("${build[@]}" libbenchmark-dev libvterm-dev dialog whiptail)
    why="Google Benchmark and libvterm; dialog and whiptail to compare with" ;;
  screenshots)
    packages=("${build[@]}" xvfb xterm xfonts-base xdotool x11-apps netpbm)
    why="Xvfb and xterm to show the menu, xdotool and xwd to capture it, netpbm to make the PNG" ;;
  *)
    echo "usage: scripts/install-deps.sh [build|test|package|bench|screenshots]" >&2
    exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "make $use needs Debian packages that are missing; install them as root with:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${#missing[@]} packages for make $use ($why): ${missing[*]}"

# What is enabled at boot: systemd's links and the sysv-rc start links.
enabled_at_boot() {
  {
    find /etc/systemd/system -type l -path '*.wants/*' -printf '%f\n' 2>/dev/null || true
    find /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d -name 'S*' -printf 'sysv:%f\n' 2>/dev/null |
      sed 's/^sysv:S[0-9]*/sysv:/' || true
  } | sort -u
}

# No service starts during the install: invoke-rc.d and deb-systemd-invoke
# ask policy-rc.d, and 101 means "not allowed". One already there is put
# back afterwards, also when the install fails.
policy=/usr/sbin/policy-rc.d
saved="$policy.install-deps-saved"
restore_policy() {
  rm -f "$policy"
  if [ -e "$saved" ]; then mv "$saved" "$policy"; fi
}
if [ -e "$policy" ]; then mv "$policy" "$saved"; fi
trap restore_policy EXIT
trap 'exit 130' INT TERM HUP
printf '#!/bin/sh\n# Written by install-deps.sh for the length of an install: no service starts.\nexit 101\n' > "$policy"
chmod 755 "$policy"

before="$(enabled_at_boot)"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Disables again what the install enabled at boot: systemctl works without
# a running systemd; without systemctl the links go by hand. Either way the
# package's next upgrade sees the unit as disabled and leaves it so.
after="$(enabled_at_boot)"
for unit in $(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after")); do
  case "$unit" in
    sysv:*)
      update-rc.d "${unit#sysv:}" disable > /dev/null 2>&1 || true ;;
    *)
      if command -v systemctl > /dev/null; then
        systemctl --quiet disable "$unit" 2>/dev/null || true
      fi
      find /etc/systemd/system -type l -path "*.wants/$unit" -delete 2>/dev/null || true ;;
  esac
  echo "install-deps: disabled ${unit#sysv:} at boot (the install had enabled it)"
done
