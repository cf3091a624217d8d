#!/usr/bin/env bash
# prefetch-hints.sh [BINARY] — checks that a built nuvok still holds the
# prefetch hints of its per-bit code. Those hints change no result, so only
# speed shows when the compiler drops them (it did: a helper that only gave
# a hint was taken for a call without effect, and a third of the speed went
# with it). It reads the binary's machine code with objdump and counts the
# prefetch instructions where the hints belong:
#   - each map's bit (HashedContextMap::mix, one thread) and its bucket half
#     (HashedContextMap::advance, two threads) fetch the buckets ahead;
#   - each byte's contexts fetch their first buckets as they are set,
#     wherever the compiler put the models' context code (the predictor's
#     step or the models' *Contexts functions): the word model alone sets
#     45 one after the other, each with its hint;
#   - the mixer's six weight sets (448 weights, 15 lines at most each) are
#     hinted line by line with no loop, in the predictor's step or in
#     finishInputs, beside the 45 context hints: at least 6 x 15 + 45.
# Prints the counts; exits 1 when one falls short. x86-64 binaries only.
# Default BINARY: build/nuvok.
set -euo pipefail
binary=${1:-build/nuvok}
objdump -d -C --no-show-raw-insn "$binary" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
  /\tprefetch/ {
    if (index(fn, "nuvok::HashedContextMap::mix(")) mix++
    if (index(fn, "nuvok::HashedContextMap::advance(")) advance++
    if (index(fn, "nuvok::BitPredictor::updatePredictor<")) step++
    if (index(fn, "Contexts(")) contexts++
    if (index(fn, "finishInputs<")) inputs++
  }
  END {
    bad = 0
    printf "HashedContextMap::mix            %5d (at least 1)\n", mix
    printf "HashedContextMap::advance        %5d (at least 1)\n", advance
    printf "step + contexts                  %5d (at least 45)\n", step + contexts
    printf "step + finishInputs              %5d (at least %d)\n", step + inputs, 6 * 15 + 45
    if (mix < 1 || advance < 1 || step + contexts < 45 || step + inputs < 6 * 15 + 45) bad = 1
    print bad ? "prefetch hints: MISSING" : "prefetch hints: all there"
    exit bad
  }'
