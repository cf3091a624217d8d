#!/usr/bin/env bash
# The shared library exports exactly the functions the public header
# declares (all of them, under the version tag NUVOK_0, nothing else), and
# is named libnuvok.so.0 for the dynamic linker.
# Usage: exported_symbols.sh LIBRARY HEADER
set -euo pipefail
library=$1 header=$2
fail=0

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != libnuvok.so.0 ]; then
  echo "SONAME is '$soname', expected libnuvok.so.0"
  fail=1
fi

# Defined dynamic symbols: "value type name[@@tag]"; the version tag itself
# is an absolute symbol of its own.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" {print $3}')
tags=$(nm -D --defined-only "$library" | awk '$2 == "A" {print $3}')
[ -n "$exported" ] || { echo "no symbols exported at all"; exit 1; }
foreign=$(grep -v '^nuvok_' <<<"$exported" || true)
if [ -n "$foreign" ]; then
  echo "exported symbols outside the interface:"
  sed 's/^/  /' <<<"$foreign"
  fail=1
fi
untagged=$(grep -v '@@NUVOK_0$' <<<"$exported" || true)
if [ -n "$untagged" ]; then
  echo "exported symbols without the version tag NUVOK_0:"
  sed 's/^/  /' <<<"$untagged"
  fail=1
fi
if [ "$tags" != NUVOK_0 ]; then
  echo "version tags: '$tags', expected NUVOK_0"
  fail=1
fi

# Every function the header declares is there, and nothing it does not.
declared=$(sed -n 's/^NUVOK_API[^(]*[ *]\(nuvok_[a-z0-9_]*\)(.*/\1/p' "$header" | sort)
[ "$(wc -l <<<"$declared")" -ge 20 ] || { echo "could not read the declarations of $header"; exit 1; }
names=$(sed 's/@.*//' <<<"$exported" | sort)
if [ "$declared" != "$names" ]; then
  echo "declared in $header but not exported (<) / exported but not declared (>):"
  diff <(echo "$declared") <(echo "$names") | grep '^[<>]' || true
  fail=1
fi
[ $fail -eq 0 ] && echo "libnuvok.so.0: $(wc -l <<<"$names") functions exported, all nuvok_, all declared"
exit $fail
