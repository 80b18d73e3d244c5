#!/usr/bin/env bash
# The benchmark: builds the benchmark build of the replay tool and plays a
# whole 300-round game on the real clock three times: in a 640x480 and in a
# 1280x960 virtual screen (Xvfb, 1x and 2x scale) with SDL's disk audio
# driver, the first with its system calls counted, and three times at 1x on
# each sound server (classic PulseAudio, and PipeWire with its PulseAudio
# server and session manager, each with a null sink, and bare ALSA on the
# tests' sound card on the real clock) whose output is recorded, the third
# with every core busy; and a short
# run at 1x with a window manager, for its first frame. Then the real
# program waits at its screens for a while, and keys are sent to the
# desktop platform through the X server and a pseudo-terminal. Prints the
# tables of figures and writes them to build/bench/latest.md, with the plot
# build/bench/plot.png. Tracked files change only with --update-readme: the
# tables then replace those in bench/README.md, and both files are copied
# to bench/results/. With --servers, only those sound servers' games are
# played (pulseaudio, pipewire, alsa; comma-separated) and only their columns
# change, with the machine's own table measured afresh.
#
#   bench/run.sh [--servers LIST] [--update-readme]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"

update_readme=0
servers=""
while [ $# -gt 0 ]; do
  case "$1" in
    --update-readme) update_readme=1 ;;
    --servers) servers="${2-}"; shift ;;
    *) echo "usage: bench/run.sh [--servers pulseaudio,pipewire,alsa] [--update-readme]" >&2; exit 64 ;;
  esac
  shift
done

kk_install_missing "${KK_BUILD_PACKAGES[@]}" python3 xvfb xauth x11-utils openbox gnuplot-nox \
  libxtst6 pulseaudio pipewire pipewire-pulse wireplumber dbus-daemon pulseaudio-utils linux-perf \
  stress-ng
cd "$KK_ROOT"
build="$KK_ROOT/build"
kk_build default >/dev/null

results="$build/bench"
# The traces and measurements stay in the build folder for a closer look.
work="$build/bench-games"
rm -rf "$work"
mkdir -p "$results" "$work"
python3 bench/game_script.py > "$work/script.txt"
# The title key, then the window closed once the board is up.
printf '0 Space\n+1500 Close\n' > "$work/short-script.txt"

play() {
  local name="$1" screen="$2" audio="$3" script="$4"
  shift 4
  mkdir -p "$work/$name"
  cp "$build/fresh-table.enk" "$work/$name/enkat.enk"
  echo "Playing: $name ($screen, $audio audio)..." >&2
  python3 bench/measure.py game "$work/$name" --screen "$screen" --audio "$audio" "$@" -- \
    "$build/kipinakisa-bench" --realtime --lights 1234 --trace trace.jsonl "$script"
}

# Three games on each sound server, the last with every core busy.
server_games() {
  local server="$1"
  play "$server-1" 640x480 "$server" "$work/script.txt"
  play "$server-2" 640x480 "$server" "$work/script.txt"
  play "$server-busy" 640x480 "$server" "$work/script.txt" --stress
}
declare -A server_label=([pulseaudio]=PulseAudio [pipewire]=PipeWire [alsa]=ALSA)

if [ -n "$servers" ]; then
  games=()
  for server in ${servers//,/ }; do
    [ -n "${server_label[$server]-}" ] || { echo "bench/run.sh: no server $server" >&2; exit 64; }
    server_games "$server"
    label="${server_label[$server]}"
    games+=("$label=$work/$server-1" "$label, 2nd=$work/$server-2" "$label, busy=$work/$server-busy")
  done
  # What wake-ups cost on the machine this hour, for the servers' CPU.
  "$build/kipinakisa-wake-baseline" > "$work/wake-baseline.txt"
  python3 bench/analyse.py --markdown "$results/latest.md" --baseline "$work/wake-baseline.txt" "${games[@]}"
  echo "Table: $results/latest.md" >&2
  if [ "$update_readme" = 1 ]; then
    python3 bench/update_readme.py "$results/latest.md" bench/README.md
    echo "Updated bench/README.md's columns of these games" >&2
  fi
  exit 0
fi

play 1x 640x480 disk "$work/script.txt" --syscalls
play 2x 1280x960 disk "$work/script.txt"
games=("1×=$work/1x" "2×=$work/2x")
for server in pulseaudio pipewire alsa; do
  server_games "$server"
  label="${server_label[$server]}"
  games+=("$label=$work/$server-1" "$label, 2nd=$work/$server-2" "$label, busy=$work/$server-busy")
done
play window-manager 640x480 disk "$work/short-script.txt" --window-manager
echo "Waiting at the screens of the real program..." >&2
mkdir -p "$work/idle" && cp "$build/fresh-table.enk" "$work/idle/enkat.enk"
python3 bench/measure.py idle "$work/idle" "$build/tests/e2e/kipinakisa-fixed-lights"
echo "Sending keys..." >&2
python3 bench/measure.py keys "$work/keys" "$build/kipinakisa-key-latency"
"$build/kipinakisa-wake-baseline" > "$work/wake-baseline.txt"

python3 bench/analyse.py --markdown "$results/latest.md" --plot-data "$work/rounds.dat" \
  --window-manager "$work/window-manager" --idle "$work/idle/idle.json" --keys "$work/keys/keys.json" --baseline "$work/wake-baseline.txt" \
  "${games[@]}"
gnuplot -e "data='$work/rounds.dat'; out='$results/plot.png'" bench/plot.gp
echo "Table: $results/latest.md, plot: $results/plot.png" >&2

if [ "$update_readme" = 1 ]; then
  python3 bench/update_readme.py "$results/latest.md" bench/README.md
  cp "$results/latest.md" "$results/plot.png" bench/results/
  echo "Updated bench/README.md and bench/results/" >&2
fi
