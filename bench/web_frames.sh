#!/usr/bin/env bash
# What a changed frame costs the browser: the page's drawer in its worker,
# in headless Chromium, drawing nothing and then squares 25 and 50 times a
# second, 10 s each. Prints the table and writes it to
# build/bench/web_frames.md; tracked files change only with --update-readme:
# the table then goes into bench/README.md and bench/results/web_frames.md.
#
#   bench/web_frames.sh [--update-readme]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"

kk_read_update_readme "$@"

kk_install_missing "${KK_WEB_PACKAGES[@]}" python3 chromium
cd "$KK_ROOT"
kk_build web >/dev/null
mkdir -p build/bench
results="build/bench/web_frames.md"
python3 bench/web/frames.py "$results"
echo "Table: $results" >&2

if [ "$KK_UPDATE_README" = 1 ]; then
  kk_update_bench_readme "$results"
fi
