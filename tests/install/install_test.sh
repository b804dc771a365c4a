#!/bin/sh
# Installs the build into a fresh prefix and uses it as an outside project would: every installed
# header compiles alone, the consumer program builds with find_package and with pkg-config, and
# runs from the prefix (no build-tree path, no LD_LIBRARY_PATH).
#
#   install_test.sh BUILD_DIR WORK_DIR CONSUMER_DIR EXPECTED_OUTPUT LIBDIR CXX READELF CMAKE PKG_CONFIG
set -eu
build=$1 work=$2 consumer=$3 expected=$4 libdir=$5 cxx=$6 readelf=$7 cmake=$8 pkg_config=$9
unset LD_LIBRARY_PATH

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }

include=$prefix/include/ombrix
private=$(cd "$prefix" && find . -path '*/internal/*' -o -path './include/ombrix/vim25*' -o -name 'soap*.h')
[ -z "$private" ] || fail "private files installed: $private"
[ -f "$include/vcenter/Ombrix.h" ] && [ -f "$include/vshield/Draskel.h" ] && [ -f "$include/inventory/Inventory.h" ] ||
  fail "front or generated headers missing under $include"
! grep -rlE '#[[:space:]]*include[[:space:]]*[<"](stdsoap2|soapH|soapStub)\.h' "$include" || fail "a header needs gSOAP"
[ -f "$prefix/share/ombrix/schema/inventory/Inventory.mox" ] || fail "schemas missing"

# Shared libraries: versioned names, and each finds the others beside it.
for lib in ombrix mox ombrix_platform; do
  so=$prefix/$libdir/lib$lib.so
  [ -L "$so" ] || fail "$so is not the link to the versioned library"
  "$readelf" -d "$so" | grep -q "SONAME.*\[lib$lib\.so\.0\.1\]" || fail "lib$lib.so: SONAME is not lib$lib.so.0.1"
  "$readelf" -d "$so" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "lib$lib.so: RPATH is not \$ORIGIN"
done
"$prefix/bin/ombrix-agent" --help >/dev/null || fail "the installed ombrix-agent does not start"

# Every installed header compiles on its own, with nothing but the installed include folder.
(cd "$include" && find . -name '*.h' | sed 's|^\./||') >"$work/headers"
while read -r h; do
  printf '#include "%s"\n' "$h" | "$cxx" -std=c++20 -fsyntax-only -I"$include" -x c++ - 2>"$work/header.err" ||
    { cat "$work/header.err" >&2; fail "$h does not compile on its own"; }
done <"$work/headers"

check_output() {
  "$1" >"$work/out" || fail "$1 exited with status $?"
  diff -u "$expected" "$work/out" || fail "$1: unexpected output"
}

# A fresh CMake project: find_package(ombrix CONFIG REQUIRED) and ombrix::ombrix.
"$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      >"$work/cmake.log" || { cat "$work/cmake.log" >&2; fail "consumer: configure"; }
"$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "consumer: build"; }
check_output "$work/cmake/consumer"

# A plain compiler command line with pkg-config, which finds only the prefix's ombrix.pc.
flags=$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" "$pkg_config" --cflags --libs ombrix) || fail "pkg-config ombrix"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 "$consumer/main.cpp" $flags -Wl,-rpath,"$prefix/$libdir" -o "$work/consumer-pc" ||
  fail "consumer: pkg-config build"
check_output "$work/consumer-pc"

rm -rf "$work"
echo "install test passed"
