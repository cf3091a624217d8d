#!/usr/bin/env bash
# scalar-build-check.sh BINARY: fails when a build that forces the scalar
# path (NUVOK_FORCE_SCALAR) still holds one of the hand-written SSE2 blocks
# of the per-bit code. It counts, in the per-bit code's functions (the
# engine's classes; the vector kernel files' own functions left out), the
# instructions those blocks produce (multiply-add, saturating adds, lane
# compares, lane minimum and maximum, lane masks, extracts and inserts),
# none of which the compiler's own vectorising of the scalar forms makes
# there. A release binary has some 190.
set -euo pipefail
binary=${1:?usage: scalar-build-check.sh BINARY}
objdump -d --no-show-raw-insn -C "$binary" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  fn ~ /Sse2|Avx2|Avx512|_sse2|_avx2|_avx512/ { next }
  fn !~ /nuvok::(BitPredictor|MainContextModel|HashedContextMap|StateProbabilityRows|WeightMixer|RefinementChain|ProbabilityRefiner|ContextPipeline|WordModel|CoarseContextModel|LowOrderModel|MatchModel|RunMap|DirectMapSet)/ { next }
  /\t(pmaddwd|paddsw|psubsw|pmaxsw|pminsw|pcmpeq[bwd]|pcmpgt[bwd]|pmulhw|pextrw|pinsrw|pmovmskb|psadbw) / {
    split($0, a, "\t"); split(a[2], m, " "); count[m[1]]++; where[fn] = 1; total++
  }
  END {
    if (total == 0) { print "scalar build: no SSE2 block compiled in"; exit 0 }
    printf "scalar build: %d instructions of the SSE2 blocks:", total
    for (k in count) printf " %s %d", k, count[k]
    print ""
    for (f in where) print "  in " f
    exit 1
  }'
