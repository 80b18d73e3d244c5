#!/usr/bin/env bash
# The game for browsers: "tools/web.sh" installs what the build needs and
# builds the static site into build/web/site/; "tools/web.sh serve" then
# serves that folder on http://127.0.0.1:8642/.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

KK_WEB_PACKAGES=(cmake ninja-build emscripten nodejs hershey-fonts-data)

kk_web_build() {
  kk_install_missing "${KK_WEB_PACKAGES[@]}"
  (cd "$KK_ROOT" && cmake --preset web >/dev/null && cmake --build --preset web)
}

case "${1:-build}" in
  build)
    kk_web_build
    echo "The site: $KK_ROOT/build/web/site/"
    ;;
  serve)
    [ -e "$KK_ROOT/build/web/site/index.html" ] || kk_web_build
    echo "Serving the game on http://127.0.0.1:8642/ (Ctrl+C ends)"
    exec python3 -m http.server 8642 --bind 127.0.0.1 --directory "$KK_ROOT/build/web/site"
    ;;
  *)
    echo "usage: tools/web.sh [build|serve]" >&2
    exit 64
    ;;
esac
