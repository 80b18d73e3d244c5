#!/usr/bin/env bash
# Sets everything up and runs every test: the optimised build, the browser
# build in headless Chromium, then the sanitizer build with the fuzzer.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kk_install_missing "${KK_BUILD_PACKAGES[@]}" libgtest-dev clang-14 libclang-rt-14-dev python3 \
  xvfb xauth x11-utils x11-xkb-utils xdotool openbox tmux imagemagick \
  "${KK_WEB_PACKAGES[@]}" chromium
cd "$KK_ROOT"
kk_build default
ctest --preset default
# The browser tests compare with the replay tool of the build above.
kk_build web
ctest --preset web
kk_build sanitize
ctest --preset sanitize
