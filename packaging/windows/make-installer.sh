#!/bin/bash
# Packages the Windows program's folder (made by make-folder.sh) twice: as
# an NSIS installer (lumenharbor.nsi) and as a portable zip of the same
# folder.
#
#   make-installer.sh FOLDER VERSION OUT_DIR
#
# Writes OUT_DIR/Lumenharbor-VERSION-setup.exe and
# OUT_DIR/Lumenharbor-VERSION-portable.zip.
set -euo pipefail
folder=$(cd "$1" && pwd) version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installer's file list, and the uninstaller's: the same files, deepest
# folders last to be removed.
files=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
dirs=$(cd "$folder" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r)
{
  echo '!macro InstallFiles'
  for dir in $(cd "$folder" && find . -type d | sed 's|^\./||;s|^\.$||' | sort); do
    echo "  SetOutPath \"\$INSTDIR${dir:+\\${dir//\//\\}}\""
    for file in $(cd "$folder" && find "./$dir" -maxdepth 1 -type f | sed 's|^\./||;s|^/||' | sort); do
      echo "  File \"$folder/$file\""
    done
  done
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro UninstallFiles'
  for file in $files; do echo "  Delete \"\$INSTDIR\\${file//\//\\}\""; done
  for dir in $dirs; do echo "  RMDir \"\$INSTDIR\\${dir//\//\\}\""; done
  echo '!macroend'
} >"$work/files.nsh"

size_kb=$(du -sk "$folder" | cut -f1)
setup=$out/Lumenharbor-$version-setup.exe
makensis -V2 -DVERSION="$version" -DPUBLISHER=Quillmark -DOUTFILE="$setup" -DFILES_NSH="$work/files.nsh" \
  -DICON="$here/../../resources/lumenharbor.ico" -DSIZE_KB="$size_kb" "$here/lumenharbor.nsi"

zip_file=$out/Lumenharbor-$version-portable.zip
rm -f "$zip_file"
(cd "$(dirname "$folder")" && zip -q -r -X "$zip_file" "$(basename "$folder")")
echo "$setup"
echo "$zip_file"
