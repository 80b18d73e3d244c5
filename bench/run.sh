#!/usr/bin/env bash
# The benchmark: builds the benchmark build of the replay tool, plays a whole
# 300-round game on the real clock, in a 640x480 and in a 1280x960 virtual
# screen (Xvfb) with SDL's disk audio driver, prints the table of figures and
# writes it to build/bench/latest.md, with the plot build/bench/plot.png.
# Tracked files change only with --update-readme: the table then replaces
# the one in README.md, and both files are copied to bench/results/.
#
#   bench/run.sh [--update-readme]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"

update_readme=0
case "${1-}" in
  "") ;;
  --update-readme) update_readme=1 ;;
  *) echo "usage: bench/run.sh [--update-readme]" >&2; exit 64 ;;
esac

kk_install_missing "${KK_BUILD_PACKAGES[@]}" python3 xvfb xauth gnuplot-nox
cd "$KK_ROOT"
build="$KK_ROOT/build"
kk_build default >/dev/null

results="$build/bench"
# The traces stay in the build folder for a closer look.
work="$build/bench-games"
rm -rf "$work"
mkdir -p "$results" "$work"
python3 bench/game_script.py > "$work/script.txt"

play() {
  local label="$1" screen="$2"
  mkdir -p "$work/$label"
  printf '0\r\n\r\n%.0s' {1..10} > "$work/$label/enkat.enk"
  # Xvfb picks a free display and writes its number to the descriptor.
  exec 3> "$work/$label/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  exec 3>&-
  while [ ! -s "$work/$label/display" ]; do sleep 0.1; done
  echo "Playing the game at $label ($screen)..." >&2
  (cd "$work/$label" &&
   DISPLAY=":$(cat display)" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
     "$build/kipinakisa-bench" --realtime --lights 1234 --trace trace.jsonl \
     "$work/script.txt" >/dev/null 2>&1) || echo "the game at $label ended with status $?" >&2
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
}

play 1× 640x480
play 2× 1280x960
python3 bench/analyse.py --markdown "$results/latest.md" --plot-data "$work/rounds.dat" \
  "1×=$work/1×/trace.jsonl" "2×=$work/2×/trace.jsonl"
gnuplot -e "data='$work/rounds.dat'; out='$results/plot.png'" bench/plot.gp
echo "Table: $results/latest.md, plot: $results/plot.png" >&2

if [ "$update_readme" = 1 ]; then
  python3 bench/update_readme.py "$results/latest.md" README.md
  cp "$results/latest.md" "$results/plot.png" bench/results/
  echo "Updated README.md and bench/results/" >&2
fi
