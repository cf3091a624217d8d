#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, then the example built against
# what was installed: pkg-config with the shared library, pkg-config
# --static (linked with -static), and find_package(nuvok) with nuvok::nuvok
# and nuvok::nuvok_static. Each build must list the two entries and read the
# text back identical.
# Usage: installed_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# The installed tree.
for f in bin/nuvok share/man/man1/nuvok.1 include/nuvok.h lib/libnuvok.a lib/libnuvok.so.0.1.0 \
  lib/pkgconfig/nuvok.pc lib/cmake/nuvok/nuvokConfig.cmake lib/cmake/nuvok/nuvokConfigVersion.cmake \
  lib/cmake/nuvok/nuvokTargets.cmake; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$prefix/lib/libnuvok.so.0")" = libnuvok.so.0.1.0 ] || fail "lib/libnuvok.so.0 is not a link to libnuvok.so.0.1.0"
[ "$(readlink "$prefix/lib/libnuvok.so")" = libnuvok.so.0 ] || fail "lib/libnuvok.so is not a link to libnuvok.so.0"
cmp -s "$prefix/include/nuvok.h" "$source/include/nuvok.h" || fail "installed header differs from include/nuvok.h"
grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/nuvok.pc" || fail "nuvok.pc does not name the prefix $prefix"

check_output() { # name, output file
  local out=$2
  grep -qx 'level 4, 2 entries' "$out" &&
    grep -Eqx '0644 +0 +78 notes/fox.txt' "$out" &&
    grep -Eqx '0600 +1700000000 +4096 table.bin' "$out" &&
    grep -qx 'notes/fox.txt: 78 bytes read back, identical' "$out" ||
    { cat "$out"; fail "$1: unexpected output"; }
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs nuvok) || fail "pkg-config --cflags --libs nuvok"
flags_static=$(pkg-config --static --cflags --libs nuvok) || fail "pkg-config --static --cflags --libs nuvok"
echo "pkg-config: $flags"
echo "pkg-config --static: $flags_static"

# Shared: linked to libnuvok.so.0, found through LD_LIBRARY_PATH.
# shellcheck disable=SC2086
cc "$source/examples/two_buffers.c" $flags -o "$work/shared" || fail "cc with pkg-config"
needed "$work/shared" | grep -qx libnuvok.so.0 || fail "the shared build does not need libnuvok.so.0"
LD_LIBRARY_PATH=$prefix/lib "$work/shared" >"$work/shared.out" || { cat "$work/shared.out"; fail "shared build exits with $?"; }
check_output shared "$work/shared.out"

# Static (-static, or the linker would take libnuvok.so beside libnuvok.a):
# runs with no library at all.
# shellcheck disable=SC2086
cc "$source/examples/two_buffers.c" $flags_static -static -o "$work/static" 2>"$work/static.log" ||
  { cat "$work/static.log"; fail "cc with pkg-config --static"; }
[ -z "$(needed "$work/static")" ] || fail "the static build needs shared libraries: $(needed "$work/static")"
"$work/static" >"$work/static.out" || { cat "$work/static.out"; fail "static build exits with $?"; }
check_output static "$work/static.out"

# find_package(nuvok) from the example's own CMake project.
cmake -S "$source/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(nuvok) build"; }
for program in two_buffers two_buffers_static; do
  "$work/cmake-build/$program" >"$work/$program.out" || { cat "$work/$program.out"; fail "find_package: $program exits with $?"; }
  check_output "find_package: $program" "$work/$program.out"
done
needed "$work/cmake-build/two_buffers" | grep -qx libnuvok.so.0 || fail "nuvok::nuvok is not the shared library"
! needed "$work/cmake-build/two_buffers_static" | grep -q libnuvok || fail "nuvok::nuvok_static needs libnuvok.so"
echo "installed into $prefix; example built with pkg-config (shared, static) and find_package (shared, static): all identical"
