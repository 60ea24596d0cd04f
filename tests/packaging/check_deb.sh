#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack, as the README says,
# and checks it as Debian's tools and a fresh Debian 12 machine would:
#   - the package file is lumenharbor_VERSION_amd64.deb;
#   - it holds exactly the files of expected_files.txt, owned by root, the
#     program executable and stripped, every other file read-only data;
#   - the desktop entry passes desktop-file-validate, the metainfo passes
#     appstreamcli validate, and each names what the package really holds
#     (the program, the icon in every hicolor size at that size, the desktop
#     entry, this version);
#   - the audio engine's modules (FFmpeg, libcurl) are in the package's
#     private folder, shared objects, stripped, and not executable, and the
#     program itself links neither FFmpeg nor libcurl;
#   - the control fields are there, and every library the program and the
#     modules link to comes from a package named in Depends;
#   - lintian finds no error.
# Every check runs; the test fails at the end if any did not hold.
#
# Usage: check_deb.sh BUILD_DIR VERSION
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir=${1:?build dir}
version=${2:?version}
package=lumenharbor
deb_name="${package}_${version}_amd64.deb"
# Libraries the player cannot run without, by Debian package name (the
# number in a name is the library's ABI version, which follows the release).
required_depends=(
  'libqt5widgets5' 'libqt5network5' 'libqt5gui5' 'libqt5core5a'
  'libcurl4' 'libmpg123-0' 'libavformat[0-9]+' 'libavcodec[0-9]+' 'libswresample[0-9]+' 'libavutil[0-9]+'
  'libpulse0' 'libc6' 'libstdc\+\+6'
)
hicolor_sizes=(16 22 24 32 48 64 128 256)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*" >&2; }

for tool in cpack dpkg-deb desktop-file-validate appstreamcli lintian file readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumenharbor-deb.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

note "cpack -G DEB from $build_dir"
if ! (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out") \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb="$work/out/$deb_name"
if [[ ! -f $deb ]]; then
  echo "FAIL: no $deb_name; cpack made: $(cd "$work/out" && ls -- *.deb 2>/dev/null)" >&2
  exit 1
fi

# ---------------------------------------------------------------- contents

note "contents (dpkg-deb -c)"
dpkg-deb -c "$deb" >"$work/contents.txt" || exit 1
# "MODE OWNER SIZE DATE TIME ./PATH" -> one table per kind of entry.
awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' "$work/contents.txt" | sort >"$work/files.txt"
awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' \
  "$work/contents.txt" | sort >"$work/dirs.txt"
grep -v -e '^#' -e '^$' "$here/expected_files.txt" | sort >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/files.txt" >"$work/files.diff"; then
  fail "the package's files differ from expected_files.txt (- missing, + extra):"
  tail -n +3 "$work/files.diff" | grep '^[-+]' >&2
fi
others=$(awk '$1 !~ /^[-d]/' "$work/contents.txt")
[[ -z $others ]] || fail "entries that are neither file nor folder: $others"
# Folders only where files are: no empty folder left by an install rule.
while read -r dir; do
  grep -q "^$dir/" "$work/files.txt" || fail "empty folder $dir in the package"
done <"$work/dirs.txt"
awk '$2 != "root/root"' "$work/contents.txt" >"$work/not_root.txt"
[[ -s $work/not_root.txt ]] && fail "entries not owned by root/root: $(cat "$work/not_root.txt")"
while read -r mode _ _ _ _ path; do
  path=${path#.}
  case $path in
    */) want=drwxr-xr-x ;;
    /usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [[ $mode == "$want" ]] || fail "$path has mode $mode, not $want"
done <"$work/contents.txt"

root="$work/root"
dpkg-deb -x "$deb" "$root" || exit 1
program="$root/usr/bin/$package"
program_kind=$(file -b "$program")
note "program: $program_kind"
[[ $program_kind == *"ELF 64-bit"*"x86-64"*"dynamically linked"* ]] \
  || fail "/usr/bin/$package is not an x86-64 program: $program_kind"
[[ $program_kind == *", stripped"* ]] || fail "/usr/bin/$package is not stripped"
modules=()
for name in ffmpeg curl; do
  module="$root/usr/lib/$package/lumenaudio-$name.so"
  modules+=("$module")
  module_kind=$(file -b "$module")
  note "$name module: $module_kind"
  [[ $module_kind == *"ELF 64-bit"*"shared object"*", stripped"* ]] \
    || fail "/usr/lib/$package/lumenaudio-$name.so is no stripped shared object: $module_kind"
done
# FFmpeg and libcurl are the modules' alone: a player that plays an MP3
# station over plain http never maps them.
linked_in_program=$(readelf -d "$program" | grep -Eo 'lib(avformat|avcodec|avutil|swresample|curl)[^]]*')
[[ -z $linked_in_program ]] || fail "the program links a module's library itself: $linked_in_program"

# ---------------------------------------------------------------- desktop entry and metainfo

desktop="$root/usr/share/applications/$package.desktop"
metainfo="$root/usr/share/metainfo/$package.metainfo.xml"

note "desktop-file-validate $package.desktop"
desktop-file-validate "$desktop" >"$work/desktop.txt" 2>&1 \
  || fail "desktop-file-validate: $(cat "$work/desktop.txt")"
[[ -s $work/desktop.txt ]] && note "desktop-file-validate says: $(cat "$work/desktop.txt")"
desktop_key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
[[ $(desktop_key Name) == Lumenharbor ]] || fail "desktop entry Name is '$(desktop_key Name)'"
[[ $(desktop_key Exec) == "$package" && -x $root/usr/bin/$(desktop_key Exec) ]] \
  || fail "desktop entry Exec '$(desktop_key Exec)' is not the packaged program"
for category in Audio AudioVideo Player; do
  [[ ";$(desktop_key Categories)" == *";$category;"* ]] \
    || fail "desktop entry Categories '$(desktop_key Categories)' lack $category"
done
icon=$(desktop_key Icon)
for size in "${hicolor_sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  if [[ ! -f $png ]]; then
    fail "no ${size}x${size} icon '$icon'"
  elif [[ $(file -b "$png") != "PNG image data, $size x $size,"* ]]; then
    fail "the ${size}x${size} icon is $(file -b "$png")"
  fi
done

note "appstreamcli validate --no-net $package.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 \
  || fail "appstreamcli validate: $(cat "$work/appstream.txt")"
metainfo_value() { python3 "$here/metainfo_value.py" "$metainfo" "$@"; }
launchable=$(metainfo_value "launchable[@type='desktop-id']")
[[ $launchable == "$package.desktop" ]] || fail "metainfo launches '$launchable', not $package.desktop"
[[ $(metainfo_value provides/binary) == "$package" ]] \
  || fail "metainfo provides the binary '$(metainfo_value provides/binary)'"
[[ $(metainfo_value releases/release version) == "$version" ]] \
  || fail "metainfo's release is '$(metainfo_value releases/release version)', not $version"
[[ -n $(metainfo_value content_rating type) ]] || fail "metainfo has no content rating"

# ---------------------------------------------------------------- control fields

note "control fields (dpkg-deb -I)"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$package" ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\ ]+@[^\>\ ]+\>$ ]] \
  || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[[ -n $(field Section) ]] || fail "no Section"
description=$(field Description)
[[ -n $(head -n1 <<<"$description") && $(wc -l <<<"$description") -ge 2 ]] \
  || fail "Description lacks a synopsis or a long description: '$description'"
depends=$(field Depends)
note "Depends: $depends"
# The package names in Depends, one a line, alternatives included.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | grep -v '^$')
for wanted in "${required_depends[@]}"; do
  grep -Eqx "$wanted" <<<"$depends_names" || fail "Depends names no $wanted"
done
# Every library the program or a module asks the loader for is brought by a
# dependency.
while read -r library; do
  # "pkg:arch, other:arch: /path" -> the package names, one a line.
  owners=$(dpkg -S "*/x86_64-linux-gnu/$library" 2>/dev/null | sed -E 's/: \/.*$//' \
    | tr ',' '\n' | sed -E 's/^ +//; s/:[a-z0-9]+$//' | sort -u)
  [[ -n $owners ]] || { fail "no installed package holds $library"; continue; }
  grep -Fqx -f <(echo "$owners") <<<"$depends_names" \
    || fail "$library (from $(tr '\n' ' ' <<<"$owners")) is not in Depends"
done < <(readelf -d "$program" "${modules[@]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort -u)

# ---------------------------------------------------------------- lintian

note "lintian"
lintian "$deb" >"$work/lintian.txt" 2>&1
lintian_status=$?
grep -E '^[EW]:' "$work/lintian.txt" >&2
if grep -q '^E:' "$work/lintian.txt"; then
  fail "lintian reports errors"
elif ((lintian_status != 0)); then
  cat "$work/lintian.txt" >&2
  fail "lintian ended with status $lintian_status"
fi

if ((failures > 0)); then
  echo "FAIL: $failures check(s) of $deb_name did not hold" >&2
  exit 1
fi
echo "PASS: $deb_name ($(stat -c %s "$deb") bytes, $(wc -l <"$work/files.txt") files)" >&2
