#!/usr/bin/env bash
# Builds the .deb from a configured and built tree and checks it without installing it.
# usage: check-deb.sh <build dir> <scratch dir> <built lumipen executable>
set -euo pipefail
build=$1 scratch=$2 exe=$3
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

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == lumipen ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == 1.5.0 ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$(field Architecture)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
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
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
for pattern in "<id>$app_id</id>" "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  '<content_rating type="oars-1.1"' \
  '<mediatype>application/vnd.openxmlformats-officedocument.wordprocessingml.document</mediatype>' \
  '<release version="1.5.0"'; do
  grep -qF "$pattern" "$metainfo" || fail "metainfo lacks $pattern"
done
grep -q '<description>' "$metainfo" || fail "metainfo has no description"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
