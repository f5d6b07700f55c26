#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs both programs from there,
# from another working folder, with nothing of the build tree in reach:
#   install_test.sh <build dir> <fixture dir> <version> <gui: ON|OFF>
set -euo pipefail
BUILD=$(cd "$1" && pwd) FIXTURES=$(cd "$2" && pwd) VERSION=$3 GUI=$4

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
PREFIX=$TMP/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

expected=(
  bin/discreel-cli
  share/discreel/Format.xml share/discreel/Set.xml
  share/discreel/skin/aboutdlg.png share/discreel/help/index.html
  share/applications/discreel.desktop
  share/metainfo/io.github.discreel.Discreel.metainfo.xml
  share/man/man1/discreel.1.gz share/man/man1/discreel-cli.1.gz
  share/doc/discreel/copyright share/doc/discreel/changelog.gz
)
for px in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${px}x${px}/apps/discreel.png"); done
[[ $GUI == ON ]] && expected+=(bin/discreel)
for f in "${expected[@]}"; do [[ -e $PREFIX/$f ]] || fail "not installed: $f"; done

# Nothing from the build tree or the user's real configuration may help.
mkdir -p "$TMP/elsewhere" "$TMP/config" "$TMP/home"
cd "$TMP/elsewhere"
export HOME=$TMP/home XDG_CONFIG_HOME=$TMP/config XDG_DATA_DIRS=$TMP/no-such-dir
CLI=$PREFIX/bin/discreel-cli

[[ $("$CLI" --version) == "discreel-cli $VERSION" ]] || fail "discreel-cli --version: $("$CLI" --version)"

# Every profile of the installed catalogue, found through ../share/discreel.
shipped=$(grep -c '<Profile>' "$PREFIX/share/discreel/Format.xml")
listed=$("$CLI" profiles --json | grep -c '"index"') || true
[[ $listed == "$shipped" ]] || fail "profiles lists $listed of $shipped profiles"

# The titles of a fixture, as many as lsdvd counts of at least 3 s.
want=$(lsdvd "$FIXTURES/ntsc.iso" 2>/dev/null |
  awk '/^Title:/ { split($4, t, "[:.]"); if (t[1] * 3600 + t[2] * 60 + t[3] >= 3) n++ } END { print n + 0 }') ||
  fail "lsdvd cannot read $FIXTURES/ntsc.iso"
got=$("$CLI" titles "$FIXTURES/ntsc.iso" | grep -c '^Title_') || true
[[ $want -gt 0 && $got == "$want" ]] || fail "titles lists $got titles, lsdvd $want"

# A catalogue of the user's own replaces the shipped one...
own_catalogue() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<Formats>\n  <Profile>\n'
  sed -n '/<Profile>/,/<\/Profile>/p' "$PREFIX/share/discreel/Format.xml" | sed -n '2,/<\/Profile>/p' |
    sed "s|<ProfileName value=\"[^\"]*\"/>|<ProfileName value=\"$1\"/>|"
  printf '</Formats>\n'
}
mkdir -p "$XDG_CONFIG_HOME/discreel"
own_catalogue "Mine" >"$XDG_CONFIG_HOME/discreel/Format.xml"
out=$("$CLI" profiles)
grep -q 'Mine' <<<"$out" && [[ $(grep -c '^[ *] *[0-9]' <<<"$out") == 1 ]] ||
  fail "the user's Format.xml was not used: $out"
# ...and one that cannot be read is reported, with the shipped profiles used instead.
echo '<Formats><Profile>' >"$XDG_CONFIG_HOME/discreel/Format.xml"
err=$("$CLI" profiles --json 2>&1 >/dev/null) || fail "a broken user catalogue stopped discreel-cli profiles"
listed=$("$CLI" profiles --json 2>/dev/null | grep -c '"index"') || true
grep -q "$XDG_CONFIG_HOME/discreel/Format.xml" <<<"$err" && [[ $listed == "$shipped" ]] ||
  fail "a broken user catalogue: '$err', $listed profiles"
rm -r "$XDG_CONFIG_HOME/discreel"

# A program whose data is neither beside it nor in ../share finds it through
# XDG_DATA_DIRS, and fails clearly without it.
mkdir -p "$TMP/alone/bin" "$TMP/xdg"
cp "$CLI" "$TMP/alone/bin/"
cp -r "$PREFIX/share/discreel" "$TMP/xdg/"
listed=$(XDG_DATA_DIRS=$TMP/empty:$TMP/xdg "$TMP/alone/bin/discreel-cli" profiles --json | grep -c '"index"') || true
[[ $listed == "$shipped" ]] || fail "XDG_DATA_DIRS: $listed profiles"
if "$TMP/alone/bin/discreel-cli" profiles >/dev/null 2>&1; then fail "profiles without any Format.xml succeeded"; fi

# Beside the program comes first: it wins over XDG_DATA_DIRS.
own_catalogue "Beside" >"$TMP/alone/bin/Format.xml"
XDG_DATA_DIRS=$TMP/xdg "$TMP/alone/bin/discreel-cli" profiles | grep -q Beside ||
  fail "the Format.xml beside the program was not the first choice"

if [[ $GUI == ON ]]; then
  [[ $("$PREFIX/bin/discreel" --version) == "discreel $VERSION" ]] || fail "discreel --version"
  # The desktop program comes up (splash, then the main window) and is still
  # running when stopped: no missing data file brought it down.
  rc=0
  QT_QPA_PLATFORM=offscreen timeout 8 "$PREFIX/bin/discreel" >"$TMP/gui.log" 2>&1 || rc=$?
  [[ $rc == 124 ]] || fail "discreel ended with $rc before it was stopped: $(cat "$TMP/gui.log")"
fi

[[ $failures == 0 ]] || exit 1
echo "install test: all checks passed"
