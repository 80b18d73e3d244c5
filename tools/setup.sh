# Sourced by play.sh, web.sh, test.sh and the benchmark's scripts: installs
# the Debian packages that are missing and builds the program.
set -euo pipefail

KK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

kk_install_missing() {
  local missing=()
  local -A named=()
  local pkg
  for pkg in "$@"; do
    # Each package once, however many of the lists name it.
    [ -z "${named[$pkg]:-}" ] || continue
    named[$pkg]=1
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    # Asked before anything is installed, so that a refusal gets the one line below.
    if ! command -v sudo >/dev/null || ! sudo -l apt-get >/dev/null; then
      echo "$(basename "$0"): installing the missing packages needs root: run this as root," \
        "or install sudo or ask an administrator to run: apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

KK_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libx11-dev libpng-dev zlib1g-dev
                   libpulse-dev libpipewire-0.3-dev hershey-fonts-data libcpp-httplib-dev
                   libsqlite3-dev libpqxx-dev libssl-dev libasound2-dev libdbus-1-dev)

# Builds with the given preset. The configure step's report is shown only
# when it fails; the build shows its progress and the compiler's messages.
# Presets are read from the current folder, so the build runs in the source tree.
kk_build() (
  local preset="$1" report
  cd "$KK_ROOT"
  if ! report="$(cmake --preset "$preset" 2>&1)"; then
    printf '%s\n' "$report" >&2
    echo "$(basename "$0"): configuring the build failed" >&2
    return 1
  fi
  if ! cmake --build --preset "$preset"; then
    echo "$(basename "$0"): the build failed" >&2
    return 1
  fi
)

# The browser build: the game as a static site in build/web/site/.
KK_WEB_PACKAGES=(cmake ninja-build emscripten nodejs hershey-fonts-data)

# A benchmark table's script takes one option, --update-readme, read into
# KK_UPDATE_README (0 or 1); anything else ends it with its usage.
kk_read_update_readme() {
  KK_UPDATE_README=0
  case "${1-}" in
    "") ;;
    --update-readme) KK_UPDATE_README=1 ;;
    *) echo "usage: bench/$(basename "$0") [--update-readme]" >&2; exit 64 ;;
  esac
}

# The table in place of its own in bench/README.md, and a copy in bench/results/.
kk_update_bench_readme() {
  local table="$1"
  python3 "$KK_ROOT/bench/update_readme.py" "$table" "$KK_ROOT/bench/README.md"
  cp "$table" "$KK_ROOT/bench/results/$(basename "$table")"
  echo "Updated bench/README.md and bench/results/$(basename "$table")" >&2
}
