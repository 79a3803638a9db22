#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulator need,
# if any is missing. With --fuzz: also clang and its run-time libraries
# (libFuzzer and the sanitizers) for tools/fuzz.sh; with --package: the tools
# cpack's Debian package needs (tools/package.sh) and those that check it. Run
# as root (or with sudo available).
set -euo pipefail
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev libqcustomplot-dev
    libgtest-dev libgmock-dev
    xvfb xauth xdotool imagemagick python3 libx11-6 fontconfig fonts-dejavu-core groff-base
)
for option in "$@"; do
    case "$option" in
    # libclang-rt-dev holds libFuzzer; clang only recommends it.
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    # dpkg-shlibdeps finds the package's dependencies; cpack asks `file`
    # which installed files are programs; lintian and desktop-file-validate
    # check the package as Debian would.
    --package) packages+=(dpkg-dev file lintian desktop-file-utils) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
