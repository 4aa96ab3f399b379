#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build tree (CPack), checked by lintian,
# installed with `apt-get install ./quenbly_*.deb`, both installed programs used (the command-line
# tool on a few images, the desktop app under Xvfb), then purged, leaving none of its files.
# Needs root for apt-get. Whatever fails or times out, the package is purged before the test ends.
#   usage: tests/package/install_test.sh BUILD-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?build folder}")
export DEBIAN_FRONTEND=noninteractive
apt_options=(-y -q -o DPkg::Lock::Timeout=120)

if [ "${2:-}" != --steps ]; then
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "SKIPPED: installing a package needs root and apt-get"; exit 77
  fi
  if dpkg-query -W -f='${db:Status-Status}' quenbly 2>/dev/null | grep -qx installed; then
    echo "SKIPPED: a quenbly package is installed already; this test does not touch it"; exit 77
  fi
  purge() {
    if dpkg-query -W -f='${db:Status-Status}' quenbly 2>/dev/null | grep -qvx not-installed; then
      apt-get purge "${apt_options[@]}" quenbly >/dev/null
    fi
  }
  trap purge EXIT
  trap 'exit 130' INT TERM HUP
  # The steps run under a deadline of their own, well inside the test's timeout, so the purge
  # above always gets its turn.
  timeout --kill-after=10 420 "$0" "$build" --steps
  exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== building the package"
(cd "$build" && rm -f quenbly_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quenbly_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "quenbly_${version}_amd64.deb" ] || fail "unexpected package name $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libgtk-3-0' || fail "Depends lacks the GTK library: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Recommends | grep -q 'gnome-keyring' || fail "Recommends lacks a Secret Service provider"

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian --fail-on error --no-tag-display-limit "$deb" || fail "lintian reports errors"
fi

echo "== apt-get install"
start=$(date +%s%N)
apt-get install "${apt_options[@]}" "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(/usr/bin/quenbly-cli --version)" = "quenbly-cli $version" ] || fail "quenbly-cli --version: $(/usr/bin/quenbly-cli --version)"
echo "installed and working after $(( ($(date +%s%N) - start) / 1000000 )) ms;" \
     "installed size $(dpkg-query -W -f='${Installed-Size}' quenbly) KiB"
dpkg -L quenbly > "$work/files"
[ "$(/usr/bin/quenbly --version)" = "quenbly $version" ] || fail "quenbly --version: $(/usr/bin/quenbly --version 2>&1)"

echo "== installed files"
app_id=app.quenbly.desktop
for file in /usr/share/applications/$app_id.desktop /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
            /usr/share/man/man1/quenbly.1.gz /usr/share/man/man1/quenbly-cli.1.gz \
            /usr/share/doc/quenbly/copyright /usr/share/doc/quenbly/changelog.gz; do
  [ -s "$file" ] || fail "missing $file"
done
command -v desktop-file-validate >/dev/null && { desktop-file-validate /usr/share/applications/$app_id.desktop || fail "desktop entry rejected"; }
for size in 16 22 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo rejected"
zcat /usr/share/man/man1/quenbly-cli.1.gz | grep -q "Quenbly $version" || fail "the man page names another version"
completion=$(bash -c 'source /usr/share/bash-completion/completions/quenbly-cli
                      COMP_WORDS=(quenbly-cli compress --format we); COMP_CWORD=3; _quenbly_cli; echo "${COMPREPLY[*]}"')
[ "$completion" = webp ] || fail "bash completion of --format we gave '$completion'"

echo "== the installed quenbly-cli"
mkdir "$work/images"
convert -size 320x200 gradient:'#1d6fb8'-'#f5a623' "$work/images/gradient.png"
convert -size 240x160 plasma:fractal -seed 7 "$work/images/plasma.jpg"
convert -size 64x64 xc:'#c0392b' "$work/images/flat.bmp"
(cd "$work" && HOME=$work XDG_STATE_HOME=$work/state /usr/bin/quenbly-cli compress --format webp --quality 70 \
   --out "$work/out" images >"$work/cli.log" 2>&1) || { cat "$work/cli.log"; fail "quenbly-cli compress"; }
HOME=$work /usr/bin/quenbly-cli info "$work"/out/gradient.webp "$work"/out/plasma.webp "$work"/out/flat.webp \
  > "$work/info.jsonl" || fail "quenbly-cli info on the outputs"
[ "$(grep -c '"format":"webp"' "$work/info.jsonl")" = 3 ] || fail "outputs are not three WebP images: $(cat "$work/info.jsonl")"

echo "== the installed quenbly under Xvfb"
QUENBLY_APP=/usr/bin/quenbly QUENBLY_EXPECTED_VERSION=$version \
  "$root/scripts/private-desktop-session" node --test "$root/tests/package/installed_app.test.mjs"

echo "== apt-get purge"
apt-get purge "${apt_options[@]}" quenbly >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
left=()
while IFS= read -r path; do
  # Folders shared with other packages (/usr/bin, /usr/share/...) stay; our own files must go.
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
  case $path in /usr/share/doc/quenbly | /usr/share/doc/quenbly/*) [ -e "$path" ] && left+=("$path") ;; esac
done < "$work/files"
[ ${#left[@]} = 0 ] || fail "left after purge: ${left[*]}"
echo "package test passed"
