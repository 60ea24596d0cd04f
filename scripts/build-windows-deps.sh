#!/bin/bash
# Builds the libraries the Windows program links against, for MinGW-w64
# (x86_64, POSIX threads), from Debian's own source packages: Qt 5's qtbase
# (Core, Gui, Widgets, Network, Test and the windows platform plugin;
# nothing else), libmpg123 with libsyn123, and GoogleTest for the tests.
#
# They are installed into a cache folder outside the clone,
#   ${LUMENHARBOR_CACHE:-/var/cache/lumenharbor}/win64-KEY
# where KEY is a hash of this recipe (this script, the cross toolchain file
# and the compiler's version): a changed recipe builds anew, an unchanged one
# is reused at once. The last line printed is the prefix.
#
# The sources come through a private apt configuration that reads Debian's
# archive from the system's own apt sources and leaves those unchanged.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${LUMENHARBOR_CACHE:-/var/cache/lumenharbor}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$here/cmake/mingw-w64-x86_64.cmake

say() { echo "windows-deps: $*" >&2; }

compiler_version=$("$triple-g++-posix" --version | head -n 1)
key=$(cat "$0" "$toolchain" <(echo "$compiler_version") | sha256sum | cut -c1-16)
prefix=$cache_root/win64-$key

mkdir -p "$cache_root"
# One build of a recipe at a time; a second caller waits and then reuses it.
exec 9>"$cache_root/win64-$key.lock"
flock 9

if [ -f "$prefix/.complete" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work=$cache_root/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"

# --- sources -----------------------------------------------------------------
# The archive's address is the one the system's apt already uses for Debian's
# main suite.
fetch_sources() {
  local apt=$work/apt uri
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
        awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')
  [ -n "$uri" ] || { say "no Debian bookworm main source in apt's configuration"; exit 1; }
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb-src $uri bookworm main" >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -q)
  say "fetching source packages from $uri"
  apt-get "${options[@]}" update >/dev/null
  (cd "$work" && apt-get "${options[@]}" source --download-only qtbase-opensource-src mpg123 googletest >/dev/null)
  for dsc in "$work"/*.dsc; do
    (cd "$work" && dpkg-source --no-check -x "$dsc" >/dev/null)
  done
}

cross_env() {
  env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" "$@"
}

build_mpg123() {
  local src
  src=$(echo "$work"/mpg123-*/)
  say "building libmpg123 and libsyn123"
  mkdir -p "$work/build-mpg123"
  (cd "$work/build-mpg123" &&
   cross_env "$src/configure" --host=$triple --prefix="$prefix" --enable-static=no --with-cpu=x86-64 \
     --disable-components --enable-libmpg123 --enable-libsyn123 >configure.log 2>&1 &&
   make -j"$jobs" >make.log 2>&1 && make install >install.log 2>&1) ||
    { tail -n 40 "$work"/build-mpg123/*.log; exit 1; }
}

build_googletest() {
  local src
  src=$(echo "$work"/googletest-*/)
  say "building GoogleTest"
  cmake -S "$src" -B "$work/build-googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF >"$work/googletest-configure.log" 2>&1 ||
    { cat "$work/googletest-configure.log"; exit 1; }
  cmake --build "$work/build-googletest" -j"$jobs" >"$work/googletest-build.log" 2>&1 &&
    cmake --install "$work/build-googletest" >/dev/null ||
    { tail -n 40 "$work/googletest-build.log"; exit 1; }
}

# Qt: only the modules the player uses. The dfsg tarball lacks the
# accessibility and tablet third-party code, so those features are off; the
# player speaks plain http only, so no TLS back-end.
build_qtbase() {
  local src build=$work/build-qtbase
  src=$(echo "$work"/qtbase-opensource-src-*/)
  say "configuring qtbase"
  mkdir -p "$build"
  (cd "$build" &&
   env -u PKG_CONFIG_PATH "$src/configure" -prefix "$prefix" -extprefix "$prefix" \
     -xplatform win32-g++ -device-option CROSS_COMPILE=$triple- \
     -release -opensource -confirm-license -nomake examples -nomake tests \
     -no-opengl -no-dbus -no-icu -no-ssl -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype \
     -no-libjpeg -no-feature-accessibility -no-feature-tabletevent -no-pch \
     >configure.log 2>&1) || { tail -n 60 "$build/configure.log"; exit 1; }
  say "building qtbase (Core, Gui, Widgets, Network, Test, the windows platform and style plugins)"
  # qmake writes the modules' Makefiles first; then only the modules needed
  # are built, each after the tools and modules it depends on.
  (cd "$build" &&
   make sub-src-qmake_all >make.log 2>&1 &&
   make -j"$jobs" -C src sub-corelib sub-network sub-gui sub-platformsupport sub-platformheaders \
     sub-widgets sub-winmain sub-testlib sub-moc sub-rcc sub-uic >>make.log 2>&1 &&
   make -j"$jobs" -C src/plugins/platforms sub-windows >>make.log 2>&1 &&
   make -j"$jobs" -C src/plugins/styles >>make.log 2>&1) || { tail -n 60 "$build/make.log"; exit 1; }
  say "installing qtbase"
  (cd "$build" &&
   for dir in src/tools/bootstrap src/tools/moc src/tools/rcc src/tools/uic src/corelib src/network \
              src/gui src/widgets src/winmain src/testlib src/platformsupport src/platformheaders \
              src/plugins/platforms/windows src/plugins/styles; do
     make -C "$dir" install || exit 1
   done &&
   make install_mkspecs &&
   install -m 755 bin/qmake "$prefix/bin/qmake") >"$build/install.log" 2>&1 || { tail -n 60 "$build/install.log"; exit 1; }
}

fetch_sources
build_mpg123
build_googletest
build_qtbase

rm -rf "$work"
touch "$prefix/.complete"
say "built $prefix in $(( $(date +%s) - started )) s"
echo "$prefix"
