#!/usr/bin/env bash
# The game for browsers: "tools/web.sh" installs what the build needs and
# builds the static site into build/web/site/; "tools/web.sh serve" then
# serves that folder on http://127.0.0.1:8642/ (--port PORT for another).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

usage() {
  echo "usage: tools/web.sh [build | serve [--port PORT]]" >&2
  exit 64
}

command="${1:-build}"
port=8642
if [[ "$command" == serve ]]; then
  shift
  while (($#)); do
    case "$1" in
      --port) [[ $# -ge 2 ]] || usage; port="$2"; shift 2 ;;
      --port=*) port="${1#--port=}"; shift ;;
      *) usage ;;
    esac
  done
  if ! [[ "$port" =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
    echo "tools/web.sh: --port takes a number from 1 to 65535, not '$port'" >&2
    exit 64
  fi
elif [[ "$command" != build || $# -gt 1 ]]; then
  usage
fi

kk_install_missing "${KK_WEB_PACKAGES[@]}"
kk_build web
SITE="$KK_ROOT/build/web/site"

if [[ "$command" == build ]]; then
  # Each file as a web host sends it compressed.
  size="$(python3 -c 'import gzip, os, sys
print(sum(len(gzip.compress(open(os.path.join(sys.argv[1], n), "rb").read(), 9))
          for n in os.listdir(sys.argv[1])) // 1024)' "$SITE")"
  echo "The site: $SITE/ ($size KB gzipped)"
  exit 0
fi

# Plain static files; .wasm with its own type, so that browsers compile it
# while it loads. The port is taken before the line that says so.
exec python3 - "$SITE" "$port" <<'PY'
import functools, http.server, sys
site, port = sys.argv[1], int(sys.argv[2])
handler = http.server.SimpleHTTPRequestHandler
handler.extensions_map[".wasm"] = "application/wasm"
try:
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(handler, directory=site))
except OSError as error:
    sys.exit(f"tools/web.sh: cannot serve on port {port}: {error.strerror}"
             " (another program has it? try --port)")
print(f"Serving the game on http://127.0.0.1:{port}/ (Ctrl+C ends)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
