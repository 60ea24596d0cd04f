#!/bin/sh
# Installs what building, running and testing Lumenharbor needs on Debian 12,
# skipping what is there already. Run as root.
#   scripts/install-deps.sh          build, demo and test packages, with the
#                                    players the benchmarks compare with (mpg123,
#                                    mpv): the tests make short runs of them
#   scripts/install-deps.sh bench    the same
#   scripts/install-deps.sh fuzz     also clang and its libFuzzer runtime (fuzz/run.sh)
set -eu

# pipewire-pulse installs beside pulseaudio (neither conflicts with nor
# diverts the other); each test starts the sound server it wants itself.
# The Windows program is cross-built with MinGW-w64 (POSIX threads) against
# libraries scripts/build-windows-deps.sh builds from Debian's source
# packages, run under Wine and packaged with NSIS.
# The desktops the end-to-end tests run the player on: XFCE's panel, GNOME
# Shell with the AppIndicator extension, KDE Plasma, sway with waybar.
# nginx and mpd: the engine's real-server tests start their own, each with a
# config of its own on free loopback ports (a system service is not used).
packages="
  cmake g++ pkg-config make
  qtbase5-dev libqt5network5 libxcb1-dev
  libcurl4-openssl-dev libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libpulse-dev
  libgtest-dev
  xvfb xauth trayer xdotool x11-utils imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils icecast2 ffmpeg sox curl python3 openssl tinyproxy
  nginx mpd
  tesseract-ocr tesseract-ocr-eng procps iproute2 nftables
  pipewire wireplumber pipewire-pulse
  desktop-file-utils appstream lintian dpkg-dev file
  dbus-daemon dbus-bin playerctl
  mpg123 mpv
  xfce4-panel xfconf xfce4-notifyd libglib2.0-bin python3-gi
  gnome-shell gnome-shell-extension-appindicator gjs
  plasma-workspace plasma-desktop kwin-x11
  sway waybar mako-notifier grim xwayland qtwayland5
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 nsis zip perl
"
if [ "${1:-}" = fuzz ]; then
  packages="$packages clang libclang-rt-14-dev"
fi

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi
