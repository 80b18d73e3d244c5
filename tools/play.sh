#!/usr/bin/env bash
# Sets everything up and starts the game in the current directory; its
# arguments go to the game (--record FILE).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kk_install_missing "${KK_BUILD_PACKAGES[@]}"
echo "Building the game..."
kk_build game

# The game will not start without its score file: make a fresh table.
if [ ! -e enkat.enk ]; then
  cp "$KK_ROOT/build/fresh-table.enk" enkat.enk
  echo "Created a fresh score table: $(pwd)/enkat.enk"
  sleep 2  # the title screen clears the terminal
fi
exec "$KK_ROOT/build/kipinakisa" --here "$@"
