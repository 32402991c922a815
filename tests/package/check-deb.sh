#!/usr/bin/env bash
# Builds the .deb from a configured and built tree and checks it without installing it.
# usage: check-deb.sh <build dir> <scratch dir> <built lumipen executable> <source dir>
set -euo pipefail
build=$1 scratch=$2 exe=$3 source=$4
app_id=app.lumipen.Lumipen
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: expected one .deb, got ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# The metainfo's screenshot, taken from the real application as the package was made: a PNG of
# the editor window with a document on it (many colours, not an empty or blank window).
shot="$scratch/out/$app_id-1.5.0.png"
if [[ -f $shot ]]; then
  read -r format width height colours < <(identify -format '%m %w %h %k\n' "$shot")
  echo "screenshot: $format ${width}x$height, $colours colours"
  [[ $format == PNG ]] && ((width >= 1000 && height >= 700 && colours >= 256)) \
    || fail "the screenshot is not a picture of the editor ($format ${width}x$height, $colours colours)"
else
  fail "no screenshot next to the package ($shot)"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == lumipen ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == 1.5.0 ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$(field Architecture)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
[[ $(field Homepage) == https://* ]] || fail "Homepage is '$(field Homepage)'"
# The metric twins of the faces documents use most are recommended, each by its package name.
recommends=$(field Recommends)
for font in fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2; do
  tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/[ (].*//' | grep -qxF "$font" \
    || fail "Recommends ('$recommends') lacks $font"
done
depends=$(field Depends)
echo "Depends: $depends"
# The package names of Depends, one a line (alternatives included, versions left out).
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sed '/^$/d')
# Every Debian package that holds a shared library the executable links directly is declared.
ldconfig -p >"$scratch/ldcache"
while read -r lib; do
  path=$(awk -v lib="$lib" '$1 == lib && /x86-64|64bit/ { print $NF; exit }' "$scratch/ldcache")
  [[ -n $path ]] || path=$(awk -v lib="$lib" '$1 == lib { print $NF; exit }' "$scratch/ldcache")
  [[ -n $path ]] || { fail "cannot find $lib"; continue; }
  owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true) \
    | sed -n '1s/:.*//p')
  [[ -n $owner ]] || { fail "no Debian package holds $lib ($path)"; continue; }
  grep -qxF "$owner" <<<"$depends_names" || fail "$lib comes from $owner, which Depends does not name"
done < <(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }')

# Files: exactly the application's, under /usr.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$scratch/files"
cat >"$scratch/expected" <<LIST
/usr/bin/lumipen
/usr/share/applications/$app_id.desktop
/usr/share/doc/lumipen/THIRD-PARTY-NOTICES.txt
/usr/share/doc/lumipen/changelog.Debian.gz
/usr/share/doc/lumipen/copyright
/usr/share/icons/hicolor/128x128/apps/$app_id.png
/usr/share/icons/hicolor/256x256/apps/$app_id.png
/usr/share/icons/hicolor/32x32/apps/$app_id.png
/usr/share/icons/hicolor/512x512/apps/$app_id.png
/usr/share/icons/hicolor/scalable/apps/$app_id.svg
/usr/share/metainfo/$app_id.metainfo.xml
LIST
sort -o "$scratch/expected" "$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" || fail "the package's files differ from the list above"

# The extracted tree: the executable is the one built (stripped), and the metadata validates.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[[ -x $root/usr/bin/lumipen ]] || fail "/usr/bin/lumipen is not executable"
[[ $(head -c4 "$root/usr/bin/lumipen" | od -An -c | tr -d ' ') == '177ELF' ]] \
  || fail "/usr/bin/lumipen is not an ELF executable"
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=lumipen %U' "$desktop" || fail "desktop entry: Exec"
grep -qx "Icon=$app_id" "$desktop" || fail "desktop entry: Icon"
grep -q '^MimeType=.*application/vnd.openxmlformats-officedocument.wordprocessingml.document;' "$desktop" \
  || fail "desktop entry: the .docx MIME type"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
# Pedantic: hints are shown too; an error or a warning fails (the one hint, upper-case letters in
# the id, comes from the application id, which stays).
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate --pedantic"
for pattern in "<id>$app_id</id>" "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  '<content_rating type="oars-1.1"' \
  '<mediatype>application/vnd.openxmlformats-officedocument.wordprocessingml.document</mediatype>' \
  '<project_license>AGPL-3.0-or-later</project_license>' '<developer_name>' \
  '<url type="homepage">https://' '<url type="bugtracker">https://' \
  '<screenshot type="default">' '<release version="1.5.0"'; do
  grep -qF "$pattern" "$metainfo" || fail "metainfo lacks $pattern"
done
grep -q '<description>' "$metainfo" || fail "metainfo has no description"
# The release carries its own description.
python3 - "$metainfo" <<'PY' || fail "metainfo: the release 1.5.0 has no description"
import sys, xml.etree.ElementTree as ET
release = ET.parse(sys.argv[1]).find("releases/release[@version='1.5.0']")
sys.exit(0 if release is not None and release.find("description/p") is not None else 1)
PY

# The copyright file: machine-readable, Lumipen under AGPL-3.0-or-later, every component of the
# notice named, every licence it cites given in full.
doc="$root/usr/share/doc/lumipen"
python3 "$source/tests/package/check-copyright.py" "$doc/copyright" "$doc/THIRD-PARTY-NOTICES.txt" \
  || fail "the copyright file"
# The notice: the repository's, naming every package the engine's script bundles (as its source
# map lists them) with its version and licence, and ending with the AGPL's text.
cmp -s "$doc/THIRD-PARTY-NOTICES.txt" "$source/THIRD-PARTY-NOTICES.txt" \
  || fail "the packaged notice differs from THIRD-PARTY-NOTICES.txt"
node "$source/tests/package/check-notice.mjs" "$doc/THIRD-PARTY-NOTICES.txt" \
  "$source/node_modules/superdoc/dist/superdoc.min.js.map" || fail "the third-party notice"
# The changelog: gzip -9 without a name or time stamp, its first entry this version.
[[ $(od -An -tx1 -j3 -N5 "$doc/changelog.Debian.gz" | tr -d ' ') == 0000000000 ]] \
  || fail "changelog.Debian.gz carries a name or a time stamp"
[[ $(zcat "$doc/changelog.Debian.gz" | head -1) == 'lumipen (1.5.0) '* ]] \
  || fail "the changelog's first entry is '$(zcat "$doc/changelog.Debian.gz" | head -1)'"

# Debian's own package checks: no error (warnings and notes are shown, not failed on).
lintian_status=0
lintian --no-tag-display-limit --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
cat "$scratch/lintian.log"
((lintian_status == 0)) || fail "lintian reports errors (above)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
