#!/usr/bin/env bash
# The Debian package from cpack: its name, control fields, file list and
# Depends line. Where dpkg-shlibdeps is present, the fixed Depends line must
# be what it finds for the packaged program and library.
# Usage: debian_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail cpack; }
deb=$work/out/nuvok_${version}_amd64.deb
[ -f "$deb" ] || { ls "$work/out"; fail "no nuvok_${version}_amd64.deb"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nuvok ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# The control members beside control and md5sums.
mkdir "$work/control" && dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work/control"
grep -qx "libnuvok 0 nuvok (>= $version)" "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs" 2>&1)"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"

# The file list: every path with its kind (d, -, l) and a link's target.
dpkg-deb -c "$deb" | awk '{ kind = substr($1, 1, 1); path = $6; sub(/^\.\//, "/", path);
  if (kind == "l") print kind, path, $8; else print kind, path }' | grep -v '^d ' | sort >"$work/files"
sort >"$work/expected" <<LIST
- /usr/bin/nuvok
- /usr/share/man/man1/nuvok.1
- /usr/include/nuvok.h
- /usr/lib/libnuvok.so.$version
l /usr/lib/libnuvok.so.0 libnuvok.so.$version
l /usr/lib/libnuvok.so libnuvok.so.0
- /usr/lib/libnuvok.a
- /usr/lib/pkgconfig/nuvok.pc
- /usr/lib/cmake/nuvok/nuvokConfig.cmake
- /usr/lib/cmake/nuvok/nuvokConfigVersion.cmake
- /usr/lib/cmake/nuvok/nuvokTargets.cmake
LIST
# The exported targets' per-configuration file is named after the build type.
grep -v '^- /usr/lib/cmake/nuvok/nuvokTargets-[a-z]*\.cmake$' "$work/files" >"$work/files-common" || true
[ "$(grep -c '^- /usr/lib/cmake/nuvok/nuvokTargets-[a-z]*\.cmake$' "$work/files")" -eq 1 ] ||
  fail "no per-configuration nuvokTargets file"
diff -u "$work/expected" "$work/files-common" || fail "file list differs (- expected, + packaged)"

# What was packaged is for /usr.
dpkg-deb -x "$deb" "$work/root"
grep -qx 'prefix=/usr' "$work/root/usr/lib/pkgconfig/nuvok.pc" || fail "nuvok.pc does not name /usr"
[ "$(readelf -d "$work/root/usr/lib/libnuvok.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = libnuvok.so.0 ] ||
  fail "packaged library is not libnuvok.so.0"

depends=$(field Depends)
echo "Depends: $depends"
named=$(sed 's/, */\n/g' <<<"$depends" | awk '{print $1}')
for package in libc6 libgcc-s1 libstdc++6 libxxhash0; do
  grep -Fqx "$package" <<<"$named" || fail "Depends does not name $package"
done
if command -v dpkg-shlibdeps >/dev/null; then
  mkdir -p "$work/root/debian"
  printf 'Source: nuvok\n\nPackage: nuvok\nArchitecture: any\n' >"$work/root/debian/control"
  found=$(cd "$work/root" && dpkg-shlibdeps -O usr/bin/nuvok "usr/lib/libnuvok.so.$version" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  [ "$found" = "$depends" ] || fail "dpkg-shlibdeps finds '$found'; the fixed line in cmake/NuvokInstall.cmake is '$depends'"
  echo "dpkg-shlibdeps agrees"
else
  echo "dpkg-shlibdeps not present: the Depends line is checked by name only"
fi
echo "$(basename "$deb"): $(wc -l <"$work/files") files as expected"
