#!/usr/bin/env bash
# check-bit-exact.sh — rebuilds the reference archives with a nuvok binary and
# compares them byte for byte: the pe goldens (levels 1-8) and the engine guard
# set (levels 1, 4, 8). Any difference means the engine's output changed.
#
# Usage: bench/check-bit-exact.sh [NUVOK_BINARY]   (default: build-perf/nuvok)
#   -j N   run up to N archives at once (default 4)
# Exit status: 0 every archive identical, 1 a difference, 2 usage error.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
data=$root/tests/data
jobs=4
if [ "${1:-}" = "-j" ]; then jobs=$2; shift 2; fi
bin=$(realpath "${1:-$root/build-perf/nuvok}")
[ -x "$bin" ] || { echo "no binary at $bin" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The reference archives hold what the format alone defines: a binary that
# appends an integrity record is asked for the bare archive (an older one
# has no such option, and writes no record anyway).
bare=
if "$bin" --help 2>/dev/null | grep -q -- '--bare'; then bare=--bare; fi

# Guard inputs, built exactly as when the guard archives were made.
mkguard() {
  local d=$1
  mkdir -p "$d"
  { printf 'MZ'; head -c 65536 "$data/corpus/prose-brown-fiction.head.txt"; } > "$d/mz-prose.bin"
  head -c 65536 "$data/corpus/exe-pe-x64-dll.head.bin" > "$d/pe-dll.bin"
  { printf 'MZ'; head -c 32768 "$data/corpus/src-c-sqlite3.head.c"; } > "$d/mz-source.bin"
  cp "$bin" "$d/nuvok"
}

run_one() {  # kind level -> prints "ok|DIFF name"
  local kind=$1 level=$2 d="$scratch/$1-$2" name expect
  if [ "$kind" = pe ]; then
    mkdir -p "$d"
    cp "$bin" "$d/nuvok"
    cp "$data/golden/samples/pe.bin" "$d/"
    cp "$data/golden/golden-dictionary.dic" "$d/temp_ZNTW_dict1.dic"
    name=pe-L$level.nvk
    expect=$data/golden/archives/$name
    (cd "$d" && ./nuvok ${bare:+"$bare"} -"$level" "$name" pe.bin > /dev/null 2>&1)
  else
    mkguard "$d"
    name=guard-L$level.nvk
    expect=$root/tests/data/engine-guard/$name
    (cd "$d" && ./nuvok ${bare:+"$bare"} -"$level" "$name" mz-prose.bin pe-dll.bin mz-source.bin > /dev/null 2>&1)
  fi
  if ! cmp -s "$d/$name" "$expect"; then echo "DIFF $name"; rm -rf "$d"; return; fi
  # The decoder must give back every input from the reference archive.
  local x="$d/extract" f
  mkdir -p "$x"
  cp "$expect" "$x/$name"
  cp "$bin" "$x/nuvok"
  [ "$kind" = pe ] && cp "$data/golden/golden-dictionary.dic" "$x/temp_ZNTW_dict1.dic"
  (cd "$x" && ./nuvok "$name" > /dev/null 2>&1)
  for f in "$d"/*.bin; do
    case ${f##*/} in nuvok) continue ;; esac
    if ! cmp -s "$f" "$x/${f##*/}"; then echo "DIFF $name (extracting ${f##*/})"; rm -rf "$d"; return; fi
  done
  echo "ok   $name (archive and extraction)"
  rm -rf "$d"
}
export -f run_one mkguard
export scratch bin data root bare

list=$(for l in 1 2 3 4 5 6 7 8; do echo "pe $l"; done; for l in 1 4 8; do echo "guard $l"; done)
out=$(echo "$list" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"')
echo "$out" | sort -k2
if echo "$out" | grep -q '^DIFF'; then echo "FAILED: output changed"; exit 1; fi
echo "all $(echo "$out" | wc -l) archives identical"
