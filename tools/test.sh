#!/usr/bin/env bash
# Sets everything up and runs every test: the optimised build, the README's
# commands and the Debian package on a fresh Debian root, the browser build
# in headless Chromium, then the sanitizer build with the fuzzer.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kk_install_missing "${KK_BUILD_PACKAGES[@]}" libgtest-dev clang-14 libclang-rt-14-dev clang-format \
  python3 \
  xvfb xauth x11-utils x11-xkb-utils x11-apps xdotool openbox weston xwayland pulseaudio pipewire tmux \
  dbus-x11 pipewire-pulse wireplumber libpipewire-0.3-modules dbus-daemon dbus-bin rtkit polkitd \
  pulseaudio-utils \
  imagemagick mmdebstrap git "${KK_WEB_PACKAGES[@]}" chromium desktop-file-utils appstream \
  man-db dpkg-dev file lintian postgresql
cd "$KK_ROOT"
# No more jobs than cores: the end-to-end tests run in real time.
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8
kk_build default
ctest --preset default --parallel "$jobs"
ctest --preset fresh
# The browser tests compare with the replay tool of the build above.
kk_build web
ctest --preset web
kk_build sanitize
ctest --preset sanitize --parallel "$jobs"
