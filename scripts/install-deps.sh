#!/usr/bin/env bash
# Installs the Debian packages the recorder, its tests and its rig need (noninteractive), and
# any further packages named as arguments.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source juce-tools
    libasound2-dev libjack-jackd2-dev libcivetweb-dev libarchive-dev libsystemd-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev fonts-dejavu-core
    googletest libgtest-dev libbenchmark-dev
    jackd2 xvfb xdotool imagemagick x11-utils gdb
    sox sndfile-programs ffmpeg python3 python3-numpy iproute2 e2fsprogs util-linux fiu-utils
    chromium chromium-driver python3-selenium
    dpkg-dev appstream lintian desktop-file-utils
    pipewire pipewire-bin wireplumber pipewire-jack pipewire-alsa dbus
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
