#!/usr/bin/env bash
# Round-trips files through nuvok at the given levels, one scratch directory
# per file and level, several jobs at a time: creates the archive, extracts
# it into an empty directory (must give identical bytes), and unpacks it
# beside the original (must print "identical"). Prints one line per job and
# exits 1 if any job failed.
#
#   tools/roundtrip-corpus.sh [-j JOBS] [-b BINARY] [-d DICTIONARY_DIR] LEVELS FILE...
#   e.g. tools/roundtrip-corpus.sh -j 6 "0 1 4 8" ../shared/corpus/*
# DICTIONARY_DIR: extra temp_ZNTW_dict*.dic files placed beside the program.
set -u
jobs=4
binary="$(dirname "$0")/../build/nuvok"
dictdir=""
while getopts "j:b:d:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    b) binary=$OPTARG ;;
    d) dictdir=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
levels=$1
shift
binary=$(realpath "$binary")
[ -n "$dictdir" ] && dictdir=$(realpath "$dictdir")

one() {  # level file
  local level=$1 file=$2 name work status=ok
  name=$(basename "$file")
  work=$(mktemp -d)
  mkdir "$work/make" "$work/out"
  cp "$binary" "$work/make/nuvok"; cp "$binary" "$work/out/nuvok"
  if [ -n "$dictdir" ]; then cp "$dictdir"/temp_ZNTW_dict*.dic "$work/make/"; cp "$dictdir"/temp_ZNTW_dict*.dic "$work/out/"; fi
  cp "$file" "$work/make/$name"
  local start end
  start=$(date +%s.%N)
  (cd "$work/make" && ./nuvok -"$level" a.nvk "$name" >log 2>&1) || status="create-failed"
  end=$(date +%s.%N)
  local size type
  size=$(stat -c %s "$work/make/a.nvk" 2>/dev/null || echo 0)
  type=$(grep -o -- '-> [0-9]* (text)' "$work/make/log" | head -1)
  grep -q -E 'failed at|reads [0-9]+/' "$work/make/log" && type="$type filter-rejected"
  if [ $status = ok ]; then
    cp "$work/make/a.nvk" "$work/out/a.nvk"
    (cd "$work/out" && ./nuvok a.nvk >log 2>&1) || status="extract-failed"
    cmp -s "$work/out/$name" "$file" || status="extract-differs"
    (cd "$work/make" && ./nuvok a.nvk >cmp.log 2>&1) || status="compare-failed"
    grep -q "identical" "$work/make/cmp.log" || status="compare-not-identical"
  fi
  printf '%-32s L%s %10s -> %10s  %6.1fs  %-28s %s\n' "$name" "$level" "$(stat -c %s "$file")" "$size" \
    "$(echo "$end - $start" | bc)" "$type" "$status"
  rm -rf "$work"
  [ $status = ok ]
}
export -f one
export binary dictdir
fail=0
for level in $levels; do for f in "$@"; do
  case $(basename "$f") in SOURCES.md|*.list) continue ;; esac
  echo "$level $f"
done; done | xargs -P "$jobs" -n 2 bash -c 'one "$0" "$1"' || fail=1
exit $fail
