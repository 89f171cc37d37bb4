#!/usr/bin/env bash
# The Windows program under Wine on a virtual X display: its window opens
# titled Spindlewick, a key leaves the title picture for the 48K's (compared
# with the Linux runner's screenshot), typed characters reach the Spectrum
# and F12 saves a screenshot into the Pictures folder, the view key and clicks choose the
# 128K in the menu, closing the window ends the program with status 0, the
# choice is in Wine's registry, and the next start boots the 128K; then the
# window's default, the TV picture, twice its size, titled with the model, its
# scale kept in the registry.
#
# window_test.sh WINDOWS-FOLDER LINUX-RUNNER
# Exits 77 (skipped) when Wine, the Windows build or the X tools are missing.
set -u
windows_folder=$1
linux_runner=$2

started=$(date +%s)
note() {
  echo "[$(($(date +%s) - started)) s] $*"
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
command -v wine >/dev/null || skip "Wine is not installed"
[ -f "$windows_folder/spindlewick.exe" ] || skip "$windows_folder/spindlewick.exe is missing (make windows)"
for tool in Xvfb xdotool import compare convert; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done

export WINEDEBUG=-all
# No sound device, no .NET or browser installers in the test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv,winepulse.drv=d"
: "${WINEPREFIX:?the test prefix (the windows_wine_prefix test makes it)}"

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  # This test's own prefix: its wineserver and whatever still runs on it.
  timeout 30 wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A program folder of its own: the program, its ROMs and pictures.
mkdir -p "$work/folder"
cp "$windows_folder"/spindlewick.exe "$windows_folder"/*.tga.gz "$work/folder/"
cp "$windows_folder"/*.rom "$work/folder/" 2>/dev/null || skip "no ROM images in $windows_folder"

# A virtual X display; Xvfb picks a free number itself and writes it out
# once it is ready (so two tests starting at once cannot share one).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "no X display at $DISPLAY"

wine reg delete 'HKCU\Software\Brannock\Spindlewick' /f >/dev/null 2>&1

# The runner's pictures, three times as large: the window's starting size.
expected() {
  "$linux_runner" --machine "$1" --frames 250 --screenshot "$work/$1.png" >/dev/null ||
    fail "the Linux runner failed"
  convert "$work/$1.png" -filter point -resize 300% "$work/expected-$1.png"
}
expected 48
expected 128
# PRINT "hi" typed on the 48K (P is PRINT in keyword mode, SYMBOL SHIFT + P
# the quotes): the bottom line up to the flashing cursor.
typed_line() {
  convert "$1" -crop 66x26+0+150 +repage "$2"
}
"$linux_runner" --machine 48 --frames 300 --press 150:p:3 --press 160:ss+p:3 --press 170:h:3 \
  --press 180:i:3 --press 190:ss+p:3 --screenshot "$work/typed.png" >/dev/null ||
  fail "the Linux runner failed"
typed_line "$work/typed.png" "$work/expected-typed.png"

window=
start_program() {
  (cd "$work/folder" && exec wine spindlewick.exe "$@" >"$work/out" 2>"$work/err") &
  program_pid=$!
  window=
  for _ in $(seq 1200); do
    window=$(xdotool search --name 'Spindlewick$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window titled Spindlewick within 120 s: $(cat "$work/err")"
  xdotool windowfocus --sync "$window" 2>/dev/null
}

# Takes a picture of the window into a new file, named in $shot_file.
shot=0
shot_file=
capture() {
  shot=$((shot + 1))
  shot_file="$work/shot$shot.png"
  import -window "$window" "$shot_file" 2>/dev/null
}
same_picture() {
  [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}
# Waits until the window shows the picture.
wait_for_picture() {
  local s
  for _ in $(seq 600); do
    capture
    s=$shot_file
    same_picture "$s" "$1" && return 0
    sleep 0.1
  done
  cp "$s" "/tmp/spindlewick-window-test-last.png"
  fail "the window does not show $(basename "$1") (last picture kept in /tmp/spindlewick-window-test-last.png)"
}
# Waits until the picture changes from the one before an action, then
# until it holds still.
wait_for_change() {
  local before=$1 s last
  for _ in $(seq 300); do
    capture
    s=$shot_file
    same_picture "$s" "$before" || break
    sleep 0.1
  done
  last=$s
  for _ in $(seq 50); do
    sleep 0.2
    capture
    s=$shot_file
    same_picture "$s" "$last" && return 0
    last=$s
  done
}
act() {
  local before
  capture
  before=$shot_file
  "$@"
  wait_for_change "$before"
  note "$*"
}
end_program() {
  xdotool key --window "$window" alt+F4
  for _ in $(seq 600); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "the program still runs 60 s after its window closed"
  wait "$program_pid"
  local status=$?
  program_pid=
  [ $status -eq 0 ] || fail "the program ended with status $status: $(cat "$work/err")"
}

# A key held as a person holds it: the splash looks for a key that is
# down when it polls, between its presents.
press_key() {
  xdotool keydown --window "$window" "$1"
  sleep 0.3
  xdotool keyup --window "$window" "$1"
}
press_shifted() {
  xdotool keydown --window "$window" shift
  press_key "$1"
  xdotool keyup --window "$window" shift
}

# First start, on the handheld's display: the title picture, a key, the 48K.
start_program --display 176x220
note "the window is open"
sleep 1
press_key space
wait_for_picture "$work/expected-48.png"
note "the 48K shows after a key press"

# Typing: the characters the keys make (" is Shift with the apostrophe on
# this keyboard) reach the Spectrum as its keys; F12 saves the display into
# the user's Pictures folder.
for key in p shift:apostrophe h i shift:apostrophe; do
  case $key in
    shift:*) press_shifted "${key#shift:}" ;;
    *) press_key "$key" ;;
  esac
done
sleep 1
press_key F12
saved=
for _ in $(seq 100); do
  saved=$(find "$WINEPREFIX/drive_c/users" -path '*/Pictures/spindlewick-1.png' 2>/dev/null | head -n 1)
  [ -n "$saved" ] && break
  sleep 0.1
done
[ -n "$saved" ] || fail "F12 saved no screenshot in the Pictures folder: $(cat "$work/out" "$work/err")"
grep -q 'screenshot saved as C:\\users\\.*\\Pictures\\spindlewick-1.png' "$work/out" ||
  fail "no message about the screenshot: $(cat "$work/out")"
typed_line "$saved" "$work/saved-typed.png"
same_picture "$work/saved-typed.png" "$work/expected-typed.png" ||
  fail "the typed line differs from the runner's (screenshot $saved)"
note "PRINT \"hi\" typed, F12 saved it"

# The view key (F10) shows the keyboard panel; the menu button sits at
# back-buffer point (80, 300), which the turned display shows at (68, 158),
# (204, 474) in the window at three times the size. The menu opens whole;
# then the TARGET line and SPECTRUM 128K.
act xdotool key --window "$window" F10
act xdotool mousemove --window "$window" 205 475 click 1
act xdotool mousemove --window "$window" 153 72 click 1
act xdotool mousemove --window "$window" 380 98 click 1
end_program
note "the program ended when its window closed"

query=$(wine reg query 'HKCU\Software\Brannock\Spindlewick' /v Machine 2>&1 | tr -d '\r')
echo "$query" | grep -Eq 'Machine +REG_DWORD +0x1$' || fail "the registry does not hold Machine 1: $query"
note "the registry holds Machine 1"

# Second start: the setting loads and the 128K boots.
start_program --display 176x220
sleep 1
press_key space
wait_for_picture "$work/expected-128.png"
note "the 128K shows on the next start"
end_program

# The window's own default: the whole TV picture, twice its size.
"$linux_runner" --machine 128 --frames 250 --tv-png "$work/tv-128.png" >/dev/null ||
  fail "the Linux runner failed"
convert "$work/tv-128.png" -filter point -resize 200% "$work/expected-tv-128.png"
start_program
sleep 1
press_key space
wait_for_picture "$work/expected-tv-128.png"
title=$(xdotool getwindowname "$window")
[ "$title" = "128K - Spindlewick" ] || fail "the window is titled $title"
note "the TV picture shows twice its size, titled $title"

# A second start with a tape hands it to the running window.
source_root=$(cd "$(dirname "$0")/../.." && pwd)
(cd "$work/folder" && pasmo --tapbas "$source_root/docs/examples/paint.asm" paint.tap >/dev/null) ||
  fail "pasmo: the tape"
(cd "$work/folder" && wine spindlewick.exe paint.tap >"$work/out2" 2>"$work/err2")
tr -d '\r' <"$work/err2" | grep -q "^spindlewick: opened paint.tap in the window already running (pid [0-9]*)$" ||
  fail "the second start said: $(cat "$work/err2")"
for _ in $(seq 100); do
  title=$(xdotool getwindowname "$window")
  [ "$title" = "paint - 128K - Spindlewick" ] && break
  sleep 0.1
done
[ "$title" = "paint - 128K - Spindlewick" ] || fail "the tape did not open in the running window: $title"
note "a second start's tape opened in the running window"

# F11 fills the screen, F11 again comes back.
xdotool key --window "$window" F11
geometry() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
for _ in $(seq 50); do [ "$(geometry)" = "1024x768" ] && break; sleep 0.1; done
[ "$(geometry)" = "1024x768" ] || fail "F11 did not fill the screen: $(geometry)"
xdotool key --window "$window" F11
for _ in $(seq 50); do [ "$(geometry)" = "704x592" ] && break; sleep 0.1; done
[ "$(geometry)" = "704x592" ] || fail "F11 did not come back to 704 x 592: $(geometry)"
note "F11 switched full screen and back"
end_program
query=$(wine reg query 'HKCU\Software\Brannock\Spindlewick' /v WindowScale 2>&1 | tr -d '\r')
echo "$query" | grep -Eq 'WindowScale +REG_DWORD +0x2$' || fail "the registry does not hold WindowScale 2: $query"
note "the registry holds WindowScale 2"
exit 0
