#!/usr/bin/env bash
# compare-binaries.sh — times two nuvok binaries on the same input, run
# alternately (old, new, old, new, ...) so that both see the same machine,
# compressing and then extracting at each level, and prints each run's wall,
# user and CPU (user + system) seconds and the ratios old / new (above 1: the
# new binary is faster). One binary can be compared with itself under other
# options, e.g. at two thread counts: -A "--threads 2" -B "--threads 1".
#
# Usage: bench/compare-binaries.sh [-r ROUNDS] [-c CORE] [-A ARGS] [-B ARGS] OLD_BINARY NEW_BINARY INPUT LEVEL...
#   -r ROUNDS  runs of each binary per level and direction (default 3)
#   -c CORE    pin every run to this processor (taskset), so that placement
#              does not differ between the two (all the threads of a run
#              then share that one processor)
#   -A ARGS    extra arguments for every run of the new binary (split at blanks)
#   -B ARGS    extra arguments for every run of the old binary
# Columns: level, direction, round, old wall, old user, old cpu, new wall,
# new user, new cpu, wall ratio, user ratio. A run on two threads shows CPU
# time above its wall time.
# Every archive of the new binary is compared with the old one's (they must
# be identical) and every extraction with the input.
set -euo pipefail

rounds=3
core=
new_args=()
old_args=()
while [ $# -gt 0 ]; do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -c) core=$2; shift 2 ;;
    -A) read -r -a new_args <<< "$2"; shift 2 ;;
    -B) read -r -a old_args <<< "$2"; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) break ;;
  esac
done
usage="usage: $0 [-r ROUNDS] [-c CORE] [-A ARGS] [-B ARGS] OLD_BINARY NEW_BINARY INPUT LEVEL..."
[ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
input=$(realpath "$3")
shift 3
name=$(basename "$input")
pin=()
[ -n "$core" ] && pin=(taskset -c "$core")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One timed run in a fresh directory: writes "wall user cpu" to its file
# times, cpu being user + system seconds over all the run's threads. A run
# that fails ends the comparison.
timed() {  # dir binary args...
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f '%e %U %S' -o time.txt "${pin[@]}" "$@" > /dev/null) ||
    { echo "failed in $dir: $*" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $2 + $3 }' "$dir/time.txt" > "$dir/times"
}

# Archives as the format alone defines them, so that a binary that appends
# an integrity record and one that does not make the same bytes.
bare_option() { if "$1" --help 2>/dev/null | grep -q -- '--bare'; then echo --bare; fi; }
declare -A bare=([old]=$(bare_option "$old") [new]=$(bare_option "$new"))

# One timed run of the old or the new binary, its extra arguments first.
run() {  # old|new dir args...
  local which=$1 dir=$2
  shift 2
  local -n args=${which}_args
  timed "$dir" "${!which}" "${args[@]}" "$@"
}

printf 'level\tdirection\tround\told wall\told user\told cpu\tnew wall\tnew user\tnew cpu\twall ratio\tuser ratio\n'
for level in "$@"; do
  for direction in compress extract; do
    for round in $(seq 1 "$rounds"); do
      declare -A wall user cpu
      for which in old new; do
        d="$scratch/$which-$level-$direction"
        rm -rf "$d" && mkdir -p "$d"
        if [ "$direction" = compress ]; then
          cp "$input" "$d/$name"
          run $which "$d" ${bare[$which]} -"$level" a.nvk "$name"
          cp "$d/a.nvk" "$scratch/$which-$level.nvk"
        else
          cp "$scratch/$which-$level.nvk" "$d/a.nvk"
          run $which "$d" a.nvk
          cmp -s "$d/$name" "$input" || { echo "level $level: $which binary extracted something else" >&2; exit 1; }
        fi
        read -r wall[$which] user[$which] cpu[$which] < "$d/times"
      done
      cmp -s "$scratch/old-$level.nvk" "$scratch/new-$level.nvk" || { echo "level $level: archives differ" >&2; exit 1; }
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.3f\t%.3f\n' "$level" "$direction" "$round" \
        "${wall[old]}" "${user[old]}" "${cpu[old]}" "${wall[new]}" "${user[new]}" "${cpu[new]}" \
        "$(echo "${wall[old]} / ${wall[new]}" | bc -l)" "$(echo "${user[old]} / ${user[new]}" | bc -l)"
    done
  done
done
