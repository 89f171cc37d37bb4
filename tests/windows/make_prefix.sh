#!/usr/bin/env bash
# Makes the Wine prefixes the Windows tests use, afresh: make_prefix.sh DIR...
# The first is made by Wine, the others are copies of it taken once it is at
# rest (each test that opens windows has a prefix, and so a wineserver, of
# its own: a server started without an X display shows no windows).
# Without Wine there is nothing to make (the tests then skip).
set -u
prefix=$1
if ! command -v wine >/dev/null; then
  echo "SKIPPED: Wine is not installed; the Windows tests are skipped"
  exit 0
fi
for dir in "$@"; do
  WINEPREFIX=$dir timeout 60 wineserver -k 2>/dev/null
  rm -rf "$dir"
done
export WINEPREFIX=$prefix
unset DISPLAY
timeout 300 wine wineboot -i >/dev/null 2>&1
status=$?
# Until the registry is written out and the prefix is at rest.
timeout 60 wineserver -w
[ $status -eq 0 ] || { echo "wineboot failed with status $status" >&2; exit 1; }
[ -f "$prefix/system.reg" ] || { echo "no registry in $prefix" >&2; exit 1; }
# Wine links the user's folders (Desktop, Documents, Pictures...) to the
# home folder; the tests' prefixes get folders of their own, so that
# nothing a test saves lands in the home folder.
for link in "$prefix"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
shift
for dir in "$@"; do cp -a "$prefix" "$dir"; done
echo "Wine prefix ready in $prefix $*"
