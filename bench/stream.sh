#!/bin/bash
# Stream-mode measurements; prints Markdown table rows for bench/RESULTS.md.
#
#   bench/stream.sh sizes   INPUT "LEVELS" "BLOCK SIZES"   stream against one archive
#   bench/stream.sh scaling INPUT LEVEL BLOCK "THREADS"    both ways, wall and CPU time
#   bench/stream.sh peers   INPUT "LEVELS"                 nuvok beside xz, zstd, zpaq, 7-Zip
#   bench/stream.sh tar     TREE                           tar -I round trips, diff -r
#
# BLOCK "default" is the level's own block size; THREADS "all" is every
# processor. Every run is bounded by TIMEOUT seconds (default 3600) and
# checked: each decoded output is compared with its input. Each row carries
# the load average at the start and the end of its run and the processors
# free at the start (nproc minus the load, at least 0), since the figures
# mean little on a busy machine.
#
# Environment: NUVOK (the binary; default build/nuvok), WORK (scratch
# directory; default a new one under /tmp, removed at the end), TIMEOUT.
# Example (the input of RESULTS.md, the first 64 MiB of the kernel tar):
#   xz -dc /usr/src/linux-source-6.1.tar.xz | head -c 64M > /tmp/k64
#   bench/stream.sh sizes /tmp/k64 "1 4 8" "default 8M 16M"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
nuvok=$(realpath "${NUVOK:-$here/build/nuvok}")
limit=${TIMEOUT:-3600}
if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/nuvok-stream-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

load() { cut -d' ' -f1 /proc/loadavg; }
free_processors() { awk -v n="$(nproc)" '{ f = n - $1; printf "%d", (f < 0 ? 0 : f) }' /proc/loadavg; }

# timed NAME COMMAND...: runs the command under the bound; sets wall, cpu
# (user + system seconds), and started (the load and free processors).
timed() {
  local name=$1
  shift
  started="$(load), $(free_processors) free"
  if ! timeout "$limit" /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@"; then
    echo "failed or timed out ($limit s): $*" >&2
    exit 1
  fi
  read -r wall user system < "$work/$name.time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
}

size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mibs() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.2f", (s > 0 ? b / 1048576 / s : 0) }'; }
same() { cmp -s "$1" "$2" || { echo "decoded output differs from the input: $1" >&2; exit 1; }; }

block_option() { [ "$1" = default ] && return; echo "--block-size $1"; }

sizes() {
  local input=$1 levels=$2 blocks=$3 bytes
  bytes=$(size_of "$input")
  ln -sf "$(realpath "$input")" "$work/input"
  echo "| level | block | frames | stream bytes | archive bytes | cost | load (start, free) |"
  echo "|---|---|---:|---:|---:|---:|---|"
  for level in $levels; do
    (cd "$work" && rm -f a.nvk && cp --reflink=auto input in && timed archive "$nuvok" -c "-$level" a.nvk in > /dev/null)
    local archive
    archive=$(size_of "$work/a.nvk")
    rm -f "$work/in"
    for block in $blocks; do
      # shellcheck disable=SC2046
      timed stream "$nuvok" --stream "-$level" $(block_option "$block") < "$input" > "$work/s.nvz"
      local stream frames
      stream=$(size_of "$work/s.nvz")
      frames=$("$nuvok" -l "$work/s.nvz" | sed -n 's/^stream 1: \([0-9]*\) frames.*/\1/p')
      echo "| $level | $block | $frames | $stream | $archive | $(awk -v s="$stream" -v a="$archive" 'BEGIN { printf "%+.2f %%", (s / a - 1) * 100 }') | $started |"
    done
  done
  echo "(input: $bytes bytes)"
}

scaling() {
  local input=$1 level=$2 block=$3 threads=$4 bytes base_c=0 base_d=0
  bytes=$(size_of "$input")
  echo "| threads | compress wall | CPU | MiB/s | × 1 thread | 0.75 T | decompress wall | CPU | MiB/s | × 1 thread | load at start (free) |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  for t in $threads; do
    local n=$t
    [ "$t" = all ] && n=$(nproc)
    # shellcheck disable=SC2046
    timed c "$nuvok" --stream "-$level" $(block_option "$block") --threads "$n" < "$input" > "$work/s.nvz"
    local cw=$wall cc=$cpu cs=$started
    timed d "$nuvok" -d --threads "$n" < "$work/s.nvz" > "$work/out"
    same "$work/out" "$input"
    rm -f "$work/out"
    # The speed-up is the first row's wall time over this one's.
    [ "$base_c" = 0 ] && base_c=$cw && base_d=$wall
    echo "| $t ($n) | $cw s | $cc s | $(mibs "$bytes" "$cw") | $(ratio "$base_c" "$cw") | $(awk -v n="$n" 'BEGIN { print 0.75 * n }') | $wall s | $cpu s | $(mibs "$bytes" "$wall") | $(ratio "$base_d" "$wall") | $cs; decompress $started |"
  done
  echo "(input: $bytes bytes, level $level, block $block, $(( $(size_of "$work/s.nvz") )) bytes of stream)"
}

# peer NAME "COMPRESS" "DECOMPRESS": commands reading standard input and
# writing standard output.
peer() {
  local name=$1 compress=$2 decompress=$3 input=$4
  timed c sh -c "$compress < '$input' > '$work/p.out'"
  local cw=$wall cc=$cpu cs=$started size
  size=$(size_of "$work/p.out")
  timed d sh -c "$decompress < '$work/p.out' > '$work/p.back'"
  same "$work/p.back" "$input"
  rm -f "$work/p.back" "$work/p.out"
  echo "| $name | $size | $(ratio "$size" "$(size_of "$input")") | $cw s | $cc s | $wall s | $cpu s | $cs; $started |"
}

peers() {
  local input=$1 levels=$2
  input=$(realpath "$input")
  echo "| program | bytes | ratio | compress wall | CPU | decompress wall | CPU | load at start (free): compress; decompress |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|"
  for level in $levels; do peer "nuvok --stream -$level" "'$nuvok' --stream -$level" "'$nuvok' -d" "$input"; done
  peer "xz -9e -T0" "xz -9e -T0 -c" "xz -d -T0 -c" "$input"
  peer "zstd -19 -T0" "zstd -19 -T0 -q -c" "zstd -d -q -c" "$input"
  # zpaq and 7-Zip work on named files (zpaq does not follow a link): a
  # copy in a directory of their own.
  local d=$work/peer
  rm -rf "$d" && mkdir -p "$d" && cp "$input" "$d/in"
  timed c sh -c "cd '$d' && zpaq a z.zpaq in -m5 > /dev/null"
  local cw=$wall cc=$cpu cs=$started size
  size=$(size_of "$d/z.zpaq")
  timed d sh -c "cd '$d' && rm -f in && zpaq x z.zpaq -to out > /dev/null"
  same "$d/out/in" "$input"
  echo "| zpaq -m5 | $size | $(ratio "$size" "$(size_of "$input")") | $cw s | $cc s | $wall s | $cpu s | $cs; $started |"
  rm -rf "$d" && mkdir -p "$d"
  # PPMd as peers.sh runs it (order 32, 2 GiB), with every thread.
  timed c sh -c "cd '$d' && 7zz a -t7z -m0=PPMd:mem=2g:o=32 -mx=9 -mmt=on -bd -bso0 -bsp0 z.7z '$input'"
  cw=$wall cc=$cpu cs=$started
  size=$(size_of "$d/z.7z")
  timed d sh -c "cd '$d' && 7zz x -mmt=on -bd -bso0 -bsp0 -oout z.7z"
  same "$d/out/$(basename "$input")" "$input"
  echo "| 7-Zip PPMd o=32 mem=2g -mx=9 -mmt=on | $size | $(ratio "$size" "$(size_of "$input")") | $cw s | $cc s | $wall s | $cpu s | $cs; $started |"
  rm -rf "$d"
  echo "(input: $(size_of "$input") bytes)"
}

tar_round_trips() {
  local tree base parent
  tree=$(realpath "$1")
  base=$(basename "$tree")
  parent=$(dirname "$tree")
  echo "| tar -I | archive bytes | create wall | CPU | extract wall | CPU | diff -r | load at start (free): create; extract |"
  echo "|---|---:|---:|---:|---:|---:|---|---|"
  for compressor in "$nuvok --stream" "xz -T0" "zstd -19 -T0"; do
    timed c tar -I "$compressor" -cf "$work/t.tar.c" -C "$parent" "$base"
    local cw=$wall cc=$cpu cs=$started size
    size=$(size_of "$work/t.tar.c")
    rm -rf "$work/x" && mkdir "$work/x"
    timed x tar -I "$compressor" -xf "$work/t.tar.c" -C "$work/x"
    local verdict="identical"
    diff -r --no-dereference "$tree" "$work/x/$base" > /dev/null || verdict="DIFFERS"
    rm -rf "$work/x" "$work/t.tar.c"
    echo "| ${compressor/#$nuvok/nuvok} | $size | $cw s | $cc s | $wall s | $cpu s | $verdict | $cs; $started |"
  done
  echo "(tree: $(du -sb "$tree" | cut -f1) bytes in $(find "$tree" | wc -l) names)"
}

echo "nuvok: $nuvok; $(nproc) processors; $(date -u '+%Y-%m-%d %H:%M UTC')"
case "${1:-}" in
  sizes) sizes "$2" "$3" "$4" ;;
  scaling) scaling "$2" "$3" "$4" "$5" ;;
  peers) peers "$2" "$3" ;;
  tar) tar_round_trips "$2" ;;
  *) sed -n '2,20p' "$0" >&2; exit 2 ;;
esac
