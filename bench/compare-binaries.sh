#!/usr/bin/env bash
# compare-binaries.sh — times two nuvok binaries on the same input, run
# alternately (old, new, old, new, ...) so that both see the same machine,
# compressing and then extracting at each level, and prints each run's wall
# and user seconds and the ratios old / new (above 1: the new binary is faster).
#
# Usage: bench/compare-binaries.sh [-r ROUNDS] [-c CORE] OLD_BINARY NEW_BINARY INPUT LEVEL...
#   -r ROUNDS  runs of each binary per level and direction (default 3)
#   -c CORE    pin every run to this processor (taskset), so that placement
#              does not differ between the two
# Every archive of the new binary is compared with the old one's (they must
# be identical) and every extraction with the input.
set -euo pipefail

rounds=3
core=
while [ $# -gt 0 ]; do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -c) core=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[ $# -ge 4 ] || { echo "usage: $0 [-r ROUNDS] [-c CORE] OLD_BINARY NEW_BINARY INPUT LEVEL..." >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
input=$(realpath "$3")
shift 3
name=$(basename "$input")
pin=()
[ -n "$core" ] && pin=(taskset -c "$core")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One timed run in a fresh directory: prints "wall user".
timed() {  # dir binary args...
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f '%e %U' -o time.txt "${pin[@]}" "$@" > /dev/null)
  cat "$dir/time.txt"
}

# Archives as the format alone defines them, so that a binary that appends
# an integrity record and one that does not make the same bytes.
bare_option() { if "$1" --help 2>/dev/null | grep -q -- '--bare'; then echo --bare; fi; }
declare -A bare=([old]=$(bare_option "$old") [new]=$(bare_option "$new"))

printf 'level\tdirection\tround\told wall\told user\tnew wall\tnew user\twall ratio\tuser ratio\n'
for level in "$@"; do
  for direction in compress extract; do
    for round in $(seq 1 "$rounds"); do
      declare -A wall user
      for which in old new; do
        bin=${!which}
        d="$scratch/$which-$level-$direction"
        rm -rf "$d" && mkdir -p "$d"
        if [ "$direction" = compress ]; then
          cp "$input" "$d/$name"
          read -r wall[$which] user[$which] < <(timed "$d" "$bin" ${bare[$which]} -"$level" a.nvk "$name")
          cp "$d/a.nvk" "$scratch/$which-$level.nvk"
        else
          cp "$scratch/$which-$level.nvk" "$d/a.nvk"
          read -r wall[$which] user[$which] < <(timed "$d" "$bin" a.nvk)
          cmp -s "$d/$name" "$input" || { echo "level $level: $which binary extracted something else" >&2; exit 1; }
        fi
      done
      cmp -s "$scratch/old-$level.nvk" "$scratch/new-$level.nvk" || { echo "level $level: archives differ" >&2; exit 1; }
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.3f\t%.3f\n' "$level" "$direction" "$round" "${wall[old]}" "${user[old]}" \
        "${wall[new]}" "${user[new]}" "$(echo "${wall[old]} / ${wall[new]}" | bc -l)" \
        "$(echo "${user[old]} / ${user[new]}" | bc -l)"
    done
  done
done
