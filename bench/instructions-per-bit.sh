#!/usr/bin/env bash
# instructions-per-bit.sh — counts the instructions a nuvok binary executes per
# coded bit, under valgrind's cachegrind (an instruction count does not move
# with the load of a shared machine, unlike a time).
#
# Usage: bench/instructions-per-bit.sh [-x] [-j N] NUVOK_BINARY INPUT LEVEL...
#   -x    also count extraction of the archive made at each level
#   -j N  run up to N counts at once (default 1)
# Example (1 MB of English prose, the input this project quotes):
#   head -c 1000000 ../shared/corpus/prose-brown-fiction.txt > /tmp/prose1m.txt
#   bench/instructions-per-bit.sh -x build/nuvok /tmp/prose1m.txt 1 4 8
#
# Coded bits: every byte of the coded stream (the filter type byte and the
# file's bytes, transformed or not) is coded as 8 binary decisions at levels
# 1 to 9, and a level-0 archive holds exactly that byte sequence after the
# byte 26 that ends its header. So the script stores the input once at level 0
# and takes 8 x (archive size - header size) as the number of coded bits;
# nothing in the binary is instrumented. The count is of the whole run
# (start-up, the word transform, writing the file), divided by the coded bits.
#
# Every count is of one thread (NUVOK_THREADS=1, unless the caller sets it):
# under valgrind the threads of a run take turns, so a second thread's
# waiting would be counted as work.
#
# Output: one line per level and direction, tab-separated:
#   level  direction  instructions  coded-bits  instructions-per-bit
set -euo pipefail

extract=0
jobs=1
while [ $# -gt 0 ]; do
  case $1 in
    -x) extract=1; shift ;;
    -j) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || { echo "usage: $0 [-x] [-j N] NUVOK_BINARY INPUT LEVEL..." >&2; exit 2; }
bin=$(realpath "$1")
input=$(realpath "$2")
shift 2
[ -x "$bin" ] || { echo "no binary at $bin" >&2; exit 2; }
[ -f "$input" ] || { echo "no input at $input" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 2; }

export NUVOK_THREADS=${NUVOK_THREADS:-1}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
name=$(basename "$input")

# The coded bytes, from a stored archive: everything after the first byte 26
# (without the integrity record, where the binary appends one).
bare=()
if "$bin" --help 2>/dev/null | grep -q -- '--bare'; then bare=(--bare); fi
mkdir -p "$scratch/store"
cp "$input" "$scratch/store/$name"
(cd "$scratch/store" && "$bin" "${bare[@]}" -0 store.nvk "$name" > /dev/null)
header=$(LC_ALL=C grep -abo $'\x1a' "$scratch/store/store.nvk" | head -n 1 | cut -d: -f1)
total=$(stat -c %s "$scratch/store/store.nvk")
bits=$(( 8 * (total - header - 1) ))

# Total instructions of one run under cachegrind (no cache or branch model).
count() {  # dir log args...
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --branch-sim=no \
     --cachegrind-out-file=/dev/null "$@" > /dev/null 2> "$log")
  grep -E 'I[[:space:]]+refs:' "$log" | tail -n 1 | awk '{ gsub(",", "", $NF); print $NF }'
}

run_level() {  # level -> result lines
  local level=$1 d="$scratch/L$1" n
  mkdir -p "$d/c" "$d/x"
  cp "$input" "$d/c/$name"
  n=$(count "$d/c" "$d/c.log" "$bin" -"$level" a.nvk "$name")
  printf '%s\tcompress\t%s\t%s\t%.0f\n' "$level" "$n" "$bits" "$(echo "$n / $bits" | bc -l)"
  if [ "$extract" = 1 ]; then
    cp "$d/c/a.nvk" "$d/x/"
    n=$(count "$d/x" "$d/x.log" "$bin" a.nvk)
    cmp -s "$d/x/$name" "$input" || { echo "level $level: extraction differs from the input" >&2; exit 1; }
    printf '%s\textract\t%s\t%s\t%.0f\n' "$level" "$n" "$bits" "$(echo "$n / $bits" | bc -l)"
  fi
}

printf 'level\tdirection\tinstructions\tcoded-bits\tinstructions-per-bit\n'
pids=()
for level in "$@"; do
  run_level "$level" > "$scratch/result-$level" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for level in "$@"; do cat "$scratch/result-$level"; done
exit $status
