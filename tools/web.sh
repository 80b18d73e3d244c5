#!/usr/bin/env bash
# The game for browsers: "tools/web.sh" installs what the build needs and
# builds the static site into build/web/site/; "tools/web.sh serve" then
# serves that folder on http://127.0.0.1:8642/.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kk_install_missing "${KK_WEB_PACKAGES[@]}"
kk_build web
SITE="$KK_ROOT/build/web/site"

case "${1:-build}" in
  build)
    echo "The site: $SITE/"
    ;;
  serve)
    echo "Serving the game on http://127.0.0.1:8642/ (Ctrl+C ends)"
    # Plain static files; .wasm with its own type, so that browsers compile
    # it while it loads.
    exec python3 - "$SITE" <<'PY'
import functools, http.server, sys
handler = http.server.SimpleHTTPRequestHandler
handler.extensions_map[".wasm"] = "application/wasm"
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 8642), functools.partial(handler, directory=sys.argv[1]))
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
    ;;
  *)
    echo "usage: tools/web.sh [build|serve]" >&2
    exit 64
    ;;
esac
