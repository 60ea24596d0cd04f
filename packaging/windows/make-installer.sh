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

# The installer's file list, and the uninstaller's: the same files, then
# their folders, deepest first. Every folder is listed, the top one ("")
# too, whose files are the program and its DLLs.
windows_path() { local path=${1//\//\\}; echo "\$INSTDIR${path:+\\$path}"; }
{
  echo '!macro InstallFiles'
  while IFS= read -r -d '' dir; do
    dir=${dir#.} dir=${dir#/}
    echo "  SetOutPath \"$(windows_path "$dir")\""
    while IFS= read -r -d '' file; do
      echo "  File \"$folder/${dir:+$dir/}$file\""
    done < <(cd "$folder/$dir" && find . -maxdepth 1 -type f -printf '%P\0' | sort -z)
  done < <(cd "$folder" && find . -type d -print0 | sort -z)
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro UninstallFiles'
  while IFS= read -r -d '' file; do
    echo "  Delete \"$(windows_path "$file")\""
  done < <(cd "$folder" && find . -type f -printf '%P\0' | sort -z)
  while IFS= read -r -d '' dir; do
    echo "  RMDir \"$(windows_path "$dir")\""
  done < <(cd "$folder" && find . -mindepth 1 -type d -printf '%P\0' | sort -rz)
  echo '!macroend'
} >"$work/files.nsh"

size_kb=$(du -sk "$folder" | cut -f1)
setup=$out/Lumenharbor-$version-setup.exe
makensis -V2 -DVERSION="$version" -DPUBLISHER=Quillmark -DOUTFILE="$setup" -DFILES_NSH="$work/files.nsh" \
  -DICON="$here/../../resources/lumenharbor.ico" -DSIZE_KB="$size_kb" "$here/lumenharbor.nsi"
# A program, as the tests and a Linux file manager see it.
chmod +x "$setup"

zip_file=$out/Lumenharbor-$version-portable.zip
rm -f "$zip_file"
(cd "$(dirname "$folder")" && zip -q -r -X "$zip_file" "$(basename "$folder")")
echo "$setup"
echo "$zip_file"
