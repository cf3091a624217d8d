#!/usr/bin/env bash
# What the integrity record costs: for each file and level, the archive's
# size with and without the record (--bare), and the time to create and to
# extract each, the two kinds of run alternating, best of RUNS. Prints one
# line per file and level; times are ratios record / bare.
#
#   tools/record-cost.sh [-b BINARY] [-r RUNS] LEVELS FILE...
#   e.g. tools/record-cost.sh "0 1 4" ../shared/corpus/tiny-fail2ban-todo.txt ../shared/corpus/exe-pe-x64-dll.bin
set -u
binary="$(dirname "$0")/../build/nuvok"
runs=3
while getopts "b:r:" opt; do
  case $opt in
    b) binary=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
levels=$1
shift
binary=$(realpath "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() {  # command...: elapsed wall time of one run, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

min() { printf '%s\n' "$@" | sort -g | head -n 1; }

for file in "$@"; do
  name=$(basename "$file")
  for level in $levels; do
    dir=$work/$name-$level
    mkdir -p "$dir/src"
    cp "$file" "$dir/src/$name"
    cb=() cr=() xb=() xr=()
    for ((i = 0; i < runs; i++)); do
      rm -f "$dir/src/bare.nvk" "$dir/src/full.nvk"
      cd "$dir/src" || exit 1
      cb+=("$(seconds "$binary" --bare "-$level" bare.nvk "$name")")
      cr+=("$(seconds "$binary" "-$level" full.nvk "$name")")
      for kind in bare full; do
        rm -rf "$dir/$kind" && mkdir "$dir/$kind" && cp "$dir/src/$kind.nvk" "$dir/$kind/"
      done
      cd "$dir/bare" && xb+=("$(seconds "$binary" bare.nvk)")
      cd "$dir/full" && xr+=("$(seconds "$binary" full.nvk)")
      cmp -s "$dir/full/$name" "$file" || echo "$name -$level: extraction differs" >&2
    done
    bare=$(stat -c %s "$dir/src/bare.nvk")
    full=$(stat -c %s "$dir/src/full.nvk")
    printf '%s -%s: %d -> %d bytes (+%d), create %.3f/%.3f s = %.3f, extract %.3f/%.3f s = %.3f\n' \
      "$name" "$level" "$bare" "$full" $((full - bare)) \
      "$(min "${cr[@]}")" "$(min "${cb[@]}")" "$(echo "$(min "${cr[@]}") / $(min "${cb[@]}")" | bc -l)" \
      "$(min "${xr[@]}")" "$(min "${xb[@]}")" "$(echo "$(min "${xr[@]}") / $(min "${xb[@]}")" | bc -l)"
  done
done
