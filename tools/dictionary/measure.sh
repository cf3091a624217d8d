#!/usr/bin/env bash
# Archive sizes of text files with a given dictionary file in place of the
# built-in one.
#
#   tools/dictionary/measure.sh NUVOK LEVEL DICTIONARY OUT.tsv FILE...
#
# Each file is archived on its own, in a scratch directory that holds a copy
# of the program and DICTIONARY as temp_ZNTW_dict1.dic beside it. The program
# runs from a subdirectory, so the built-in dictionary it writes into the
# current directory at start-up does not replace DICTIONARY. Writes one line
# "file<TAB>input bytes<TAB>archive bytes<TAB>text|plain" per file to OUT.tsv.
# Runs at most $JOBS (default 3) archivers at once; level 8 needs ~1.8 GB each.
set -euo pipefail
if [ $# -lt 5 ]; then
  echo "usage: $0 NUVOK LEVEL DICTIONARY OUT.tsv FILE..." >&2
  exit 2
fi
nuvok=$(readlink -f "$1"); level=$2; dict=$(readlink -f "$3"); out=$4; shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local file=$1 dir
  dir=$(mktemp -d "$scratch/run.XXXXXX")
  cp "$nuvok" "$dir/nuvok"
  cp "$dict" "$dir/temp_ZNTW_dict1.dic"
  mkdir "$dir/cwd"
  ln -s "$(readlink -f "$file")" "$dir/cwd/$(basename "$file")"
  ( cd "$dir/cwd" && "$dir/nuvok" "-$level" archive.nv "$(basename "$file")" > log.txt 2>&1 ) || true
  local kind=plain
  grep -q '(text)' "$dir/cwd/log.txt" && kind=text
  printf '%s\t%s\t%s\t%s\n' "$(basename "$file")" "$(stat -c %s "$file")" "$(stat -c %s "$dir/cwd/archive.nv" 2>/dev/null || echo -1)" "$kind"
  rm -rf "$dir"
}
export -f run_one
export nuvok level dict scratch

printf '%s\n' "$@" | xargs -P "${JOBS:-3}" -I{} bash -c 'run_one "$1"' _ {} | sort > "$out"
cat "$out"
