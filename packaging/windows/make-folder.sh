#!/bin/bash
# Makes the folder the Windows program runs from as it is: lumenharbor.exe,
# every DLL it imports that is not part of Windows (Qt, the MinGW runtime,
# libmpg123 and libsyn123), found by reading the imports of each file in
# turn, and Qt's windows platform and style plugins. Everything is stripped.
#
#   make-folder.sh EXE DEPS_PREFIX OUT_DIR
#
# DEPS_PREFIX is the folder scripts/build-windows-deps.sh printed.
set -euo pipefail
exe=$1 prefix=$2 out=$3
triple=x86_64-w64-mingw32
search=("$prefix/bin" "$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")" "/usr/$triple/lib")

rm -rf "$out"
mkdir -p "$out/platforms" "$out/styles"
cp "$exe" "$out/"
cp "$prefix/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"

# imports FILE: the DLL names FILE imports, lower case.
imports() { "$triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }

# The DLLs that are not Windows' own are found in the search folders; a
# name found nowhere is a system DLL (KERNEL32, USER32, msvcrt, ...).
declare -A seen
pending=("$out/$(basename "$exe")" "$out/platforms/qwindows.dll" "$out/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$file"); do
    [ -n "${seen[$dll]:-}" ] && continue
    seen[$dll]=1
    for dir in "${search[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)
      if [ -n "$found" ]; then
        cp "$found" "$out/"
        pending+=("$out/$(basename "$found")")
        break
      fi
    done
  done
done

find "$out" -iname '*.exe' -o -iname '*.dll' | while read -r file; do "$triple-strip" --strip-unneeded "$file"; done
