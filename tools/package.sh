#!/usr/bin/env bash
# Builds the Debian package build/package/kipinakisa_<version>_amd64.deb from
# a build of its own with Debian's compiler and linker flags (hardening
# included), and leaves beside it the screenshot the AppStream metadata
# points to on the homepage.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kk_install_missing "${KK_BUILD_PACKAGES[@]}" dpkg-dev file

out="$KK_ROOT/build/package"
build="$out/build"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$KK_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"
rm -f "$out"/kipinakisa_*.deb
(cd "$build" && cpack -B "$out" >/dev/null)
cp "$build/data/screenshot.png" "$out/screenshot.png"
ls "$out"/kipinakisa_*.deb
