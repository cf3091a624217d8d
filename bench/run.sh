#!/usr/bin/env bash
# run.sh — side-by-side benchmark: nuvok at several levels and the peer
# compressors of a peers script (--peers), on the same files in one run. Every
# round trip is verified; the result is one Markdown table on standard output.
#
# Usage: bench/run.sh [options] [FILE ...]
#   e.g. bench/run.sh --corpus ../shared/corpus --peers ../shared/bench/peers.sh --subset
# Options:
#   --corpus DIR      with no FILE, every file of DIR (*.md, *.list, *.sh skipped)
#   --subset          the files named in DIR/subset.list (needs --corpus)
#   --peers SCRIPT    the peers script to run beside nuvok (without it: nuvok only)
#   --levels "1 4 8"  nuvok levels to run (default: 1 4 8)
#   --no-peers        nuvok only (no ratios against the peers)
#   --peers-only REGEX  run only the peer settings matching REGEX (grep -E)
#   --nuvok PATH      the binary (default: build/nuvok, else build-perf/nuvok)
#   -j N              independent jobs at once (default 4; timings are wall
#                     clock, so keep N at most about 4 for speed figures)
#   -o FILE           also write the report to FILE
#   -h, --help        this text
# Exit status: 0 every round trip OK, 1 a failure (the table says which), 2 usage.
#
# Each nuvok run happens in a scratch directory holding a copy of the binary
# and of the input (nuvok writes temp_ZNTW_dict1.dic in the current directory
# and extracts under stored names). Speeds are KB/s = 1000 bytes of original
# input per wall-clock second, including program start-up; peak memory is the
# maximum resident set size from /usr/bin/time.
set -uo pipefail
export LC_ALL=C

prog=${0##*/}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
corpus='' peers=''

die() { echo "$prog: error: $*" >&2; exit 2; }
usage() { sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }

levels="1 4 8" subset=0 run_peers=1 peer_only='' nuvok='' jobs=4 outfile='' args=()
cmdline="$*"
while [ $# -gt 0 ]; do
  case $1 in
    --subset) subset=1 ;;
    --corpus) [ $# -ge 2 ] || die "--corpus needs a DIR"; corpus=$2; shift ;;
    --peers) [ $# -ge 2 ] || die "--peers needs a SCRIPT"; peers=$2; shift ;;
    --levels) [ $# -ge 2 ] || die "--levels needs a list"; levels=$2; shift ;;
    --no-peers) run_peers=0 ;;
    --peers-only) [ $# -ge 2 ] || die "--peers-only needs a REGEX"; peer_only=$2; shift ;;
    --nuvok) [ $# -ge 2 ] || die "--nuvok needs a PATH"; nuvok=$2; shift ;;
    -j) [ $# -ge 2 ] || die "-j needs a number"; jobs=$2; shift ;;
    -o) [ $# -ge 2 ] || die "-o needs a FILE"; outfile=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; args+=("$@"); break ;;
    -*) die "unknown option '$1' (try --help)" ;;
    *) args+=("$1") ;;
  esac
  shift
done
for l in $levels; do [[ $l =~ ^[1-8]$ ]] || die "bad level '$l' (1..8)"; done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "bad job count '$jobs'"
if [ -z "$nuvok" ]; then
  for c in "$root/build/nuvok" "$root/build-perf/nuvok"; do [ -x "$c" ] && { nuvok=$c; break; }; done
fi
[ -n "$nuvok" ] && [ -x "$nuvok" ] || die "no nuvok binary (build it, or give --nuvok PATH)"
nuvok=$(realpath "$nuvok")
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (apt-get install time)"
[ -n "$peers" ] || run_peers=0
if [ $run_peers = 1 ]; then [ -x "$peers" ] || die "no peers script at $peers"; peers=$(realpath "$peers"); fi

files=()
if [ $subset = 1 ]; then
  [ -n "$corpus" ] || die "--subset needs --corpus DIR"
  [ -f "$corpus/subset.list" ] || die "no $corpus/subset.list"
  while IFS= read -r n; do
    n=${n%%#*}; n=${n//[[:space:]]/}; [ -n "$n" ] && files+=("$corpus/$n")
  done <"$corpus/subset.list"
fi
for a in "${args[@]}"; do files+=("$a"); done
if [ ${#files[@]} = 0 ] && [ -n "$corpus" ]; then
  [ -d "$corpus" ] || die "no corpus directory $corpus"
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    find "$corpus" -maxdepth 1 -type f ! -name '.*' ! -name '*.md' ! -name '*.list' ! -name '*.sh' -print0 | sort -z)
fi
[ ${#files[@]} -gt 0 ] || die "no files"
for i in "${!files[@]}"; do
  [ -f "${files[$i]}" ] && [ -r "${files[$i]}" ] || die "not a readable file: ${files[$i]}"
  files[$i]=$(realpath "${files[$i]}")
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/nuvok-bench.XXXXXX") || die "mktemp failed"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/results"

# One nuvok job: file index, level. Writes
#   file|nuvok -L|compressed|compress µs|extract µs|compress KB|extract KB|status
nuvok_job() {
  local fi_=$1 level=$2 f=${FILES[$1]} name d c0 c1 x0 x1 size cm xm status=ok
  name=${f##*/}
  d=$WORK/n-$fi_-$level
  mkdir -p "$d/c" "$d/x"
  cp "$NUVOK" "$d/c/nuvok"; cp "$NUVOK" "$d/x/nuvok"; cp "$f" "$d/c/$name"
  c0=${EPOCHREALTIME/[.,]/}
  (cd "$d/c" && /usr/bin/time -f '%M' -o "$d/ctime" ./nuvok -"$level" a.nvk "$name" </dev/null >"$d/clog" 2>&1)
  local rc=$?
  c1=${EPOCHREALTIME/[.,]/}
  if [ $rc != 0 ] || [ ! -f "$d/c/a.nvk" ]; then
    echo "$fi_|nuvok -$level||||||FAIL: compress exit $rc" >"$WORK/results/n-$fi_-$level"; rm -rf "$d"; return
  fi
  size=$(stat -c %s "$d/c/a.nvk")
  mv "$d/c/a.nvk" "$d/x/a.nvk"
  rm -rf "$d/c"
  x0=${EPOCHREALTIME/[.,]/}
  (cd "$d/x" && /usr/bin/time -f '%M' -o "$d/xtime" ./nuvok a.nvk </dev/null >"$d/xlog" 2>&1)
  rc=$?
  x1=${EPOCHREALTIME/[.,]/}
  if [ $rc != 0 ]; then status="FAIL: extract exit $rc"
  elif ! cmp -s "$f" "$d/x/$name"; then status="FAIL: output differs"; fi
  cm=$(tail -n 1 "$d/ctime"); xm=$(tail -n 1 "$d/xtime")
  echo "$fi_|nuvok -$level|$size|$((10#$c1 - 10#$c0))|$((10#$x1 - 10#$x0))|$cm|$xm|$status" >"$WORK/results/n-$fi_-$level"
  rm -rf "$d"
}

# One peers job: every peer setting on one file, through peers.sh; its
# one-row-per-setting table is turned into result lines like nuvok_job's.
peers_job() {
  local fi_=$1 f=${FILES[$1]} opts=()
  [ -n "$PEER_ONLY" ] && opts=(--only "$PEER_ONLY")
  "$PEERS" "${opts[@]}" -o "$WORK/p-$fi_.md" "$f" >/dev/null 2>"$WORK/p-$fi_.log"
  awk -v fi_="$fi_" -F'|' '
    /^## All results/ { on = 1; next }
    on && /^\| / && !/^\| file/ && !/^\|---/ {
      for (i = 2; i <= NF; i++) gsub(/^ +| +$/, "", $i)
      split($9, m, "/")
      printf "%s|%s|%s|%.0f|%.0f|%s|%s|%s\n", fi_, $4, $5, $7 * 1e6, $8 * 1e6, m[1] * 1024, m[2] * 1024, $10
    }' "$WORK/p-$fi_.md" >"$WORK/results/p-$fi_"
  [ -s "$WORK/results/p-$fi_" ] || echo "$fi_|peers||||||FAIL: peers.sh (see its log)" >"$WORK/results/p-$fi_"
}

export WORK NUVOK=$nuvok PEERS=$peers PEER_ONLY=$peer_only
export FILES_LIST
FILES_LIST=$(printf '%s\n' "${files[@]}")
export -f nuvok_job peers_job
# Biggest files first, so that the long jobs do not end up last.
order=$(for i in "${!files[@]}"; do echo "$(stat -c %s "${files[$i]}") $i"; done | sort -rn | awk '{print $2}')
{
  for i in $order; do
    for l in $levels; do echo "nuvok_job $i $l"; done
    [ $run_peers = 1 ] && echo "peers_job $i"
  done
} | xargs -P "$jobs" -I{} bash -c 'mapfile -t FILES <<<"$FILES_LIST"; {}'

# ---- report --------------------------------------------------------------------------
{
  cpu=$(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //')
  echo "# nuvok and its peers"
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); host: $(nproc) cores, ${cpu:-?}; $(uname -sr)"
  echo "- Command: \`bench/$prog${cmdline:+ $cmdline}\`; nuvok levels: $levels; up to $jobs jobs at once"
  echo "- nuvok: $("$nuvok" 2>&1 | head -n 1 | sed 's/|/\\|/g')"
  echo "- Sizes in bytes (7zz, zpaq and nuvok sizes include their archive headers); bpb = 8 × compressed / original."
  echo "- Speeds: KB/s = 1000 bytes of original input per wall-clock second, one run each, start-up included."
  echo "- Peak memory: maximum resident set size (MiB) compressing / extracting."
  echo "- For nuvok, \"vs strongest peer\": its size, compression speed and extraction speed divided by those of"
  echo "  the peer setting with the smallest output on that file (below 1 = smaller, resp. slower)."
  echo
} >"$WORK/head.md"

cat "$WORK"/results/* | python3 -c '
import sys
files = sys.argv[1].split("\n")
rows = {}
for line in sys.stdin:
    p = line.rstrip("\n").split("|")
    if len(p) < 8: continue
    rows.setdefault(int(p[0]), []).append(p)
failed = False
print("| file | bytes | program | compressed | bpb | compress KB/s | extract KB/s | peak MiB c/d | vs strongest peer: size / c speed / x speed | round trip |")
print("|---|---:|---|---:|---:|---:|---:|---:|---|---|")
import os
def num(x):
    try: return float(x)
    except: return None
for fi in sorted(rows):
    f = files[fi]; size = os.path.getsize(f); name = os.path.basename(f)
    rs = rows[fi]
    peers = [r for r in rs if not r[1].startswith("nuvok") and r[7] == "ok" and num(r[2]) is not None]
    best = min(peers, key=lambda r: int(r[2])) if peers else None
    def speed(us): return size / 1000 / (int(us) / 1e6) if us and int(us) > 0 else None
    def key(r):
        if r[1].startswith("nuvok"): return (0, int(r[1].split("-")[1]))
        return (1, r[1])
    for r in sorted(rs, key=key):
        ok = r[7] == "ok"; failed |= not ok
        c = r[2]; bpb = "%.3f" % (8 * int(c) / size) if c and size else ""
        cs = speed(r[3]); xs = speed(r[4])
        mem = "/".join("%.0f" % (int(float(m)) / 1024) if m else "n/a" for m in (r[5], r[6]))
        vs = ""
        if r[1].startswith("nuvok") and best and ok and c:
            bc, bx = speed(best[3]), speed(best[4])
            vs = "%.3f / %.2f / %.2f (%s)" % (int(c) / int(best[2]), cs / bc if bc else 0, xs / bx if bx else 0, best[1])
        prog = "**%s**" % r[1] if r[1].startswith("nuvok") else r[1]
        print("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (name, size, prog, c, bpb,
              "%.0f" % cs if cs else "", "%.0f" % xs if xs else "", mem, vs, r[7] if ok else "**%s**" % r[7]))
# The targets: nuvok against zpaq -m5 (size and speed) and xz -9e (size).
summary = []
for fi in sorted(rows):
    f = files[fi]; size = os.path.getsize(f); name = os.path.basename(f)
    by = {r[1]: r for r in rows[fi] if r[7] == "ok" and r[2]}
    z, x = by.get("zpaq -m5"), by.get("xz -9e")
    for r in sorted((r for r in rows[fi] if r[1].startswith("nuvok") and r[7] == "ok"), key=lambda r: int(r[1].split("-")[1])):
        def ratio(a, b): return "%.3f" % (a / b) if b else ""
        zs = ratio(int(r[2]), int(z[2])) if z else ""
        zc = ratio(int(z[3]), int(r[3])) if z else ""
        zx = ratio(int(z[4]), int(r[4])) if z else ""
        xs = ratio(int(r[2]), int(x[2])) if x else ""
        summary.append("| %s | %s | %s | %s | %s | %s |" % (name, r[1], zs, zc, zx, xs))
if summary:
    print()
    print("### nuvok against zpaq -m5 and xz -9e")
    print()
    print("Size ratios below 1 and speed ratios above 1 favour nuvok (speed ratio = nuvok KB/s ÷ zpaq -m5 KB/s).")
    print()
    print("| file | level | size ÷ zpaq -m5 | compress speed × zpaq -m5 | extract speed × zpaq -m5 | size ÷ xz -9e |")
    print("|---|---|---:|---:|---:|---:|")
    for line in summary: print(line)
sys.exit(1 if failed else 0)
' "$FILES_LIST" >"$WORK/table.md"
status=$?
{ cat "$WORK/head.md" "$WORK/table.md"; } >"$WORK/report.md"
if [ -n "$outfile" ]; then tee "$outfile" <"$WORK/report.md"; else cat "$WORK/report.md"; fi
[ $status = 0 ] || echo "$prog: some round trips FAILED (see the table)" >&2
exit $status
