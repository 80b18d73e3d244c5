#!/usr/bin/env bash
# The load of 1 GiB tables of three shapes: time and peak memory of the load,
# beside a plain read of the same file, from the disk and from the page
# cache. Prints the table and writes it to build/bench/load.md; tracked files
# change only with --update-readme: the table then goes into bench/README.md
# and bench/results/load.md.
#
#   bench/load.sh [--update-readme]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"

kk_read_update_readme "$@"

cd "$KK_ROOT"
build="$KK_ROOT/build"
kk_build default >/dev/null
work="$build/bench-load"
rm -rf "$work"
mkdir -p "$work"
size=$((1024 * 1024 * 1024))

# Line feeds alone: the whole file is searched for a carriage return first.
mkdir "$work/lf-only"
{ printf '50\nAAA\n40\nBBB\n'; head -c $((size - 14)) < <(yes 0); } > "$work/lf-only/enkat.enk"
# Row 1's name line is 1 GiB long: its tail is skipped.
mkdir "$work/long-name"
{ printf '50\r\n'; head -c $((size - 10)) /dev/zero | tr '\0' n; printf '\r\n7\r\n'; } \
  > "$work/long-name/enkat.enk"
# 1 GiB of spaces before the first score: skipped a byte at a time.
mkdir "$work/spaces"
{ head -c $((size - 8)) /dev/zero | tr '\0' ' '; printf '7\r\nA\r\n\r\n'; } > "$work/spaces/enkat.enk"

mkdir -p "$build/bench"
results="$build/bench/load.md"
{
  echo "| table | bytes | from the disk: plain read / load, s | from the page cache: plain read / load, s | peak RSS, MiB |"
  echo "|---|---|---|---|---|"
  for shape in lf-only long-name spaces; do
    line=$(cd "$work/$shape" && "$build/kipinakisa-load-bench")
    echo "| $shape | $line"
  done
} | tee "$results"
rm -rf "$work"
echo "Table: $results" >&2

if [ "$KK_UPDATE_README" = 1 ]; then
  kk_update_bench_readme "$results"
fi
