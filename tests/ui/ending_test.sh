#!/bin/sh
# Ending the program from outside: SIGTERM, SIGINT and SIGHUP, with no
# dialog open and with each kind of modal dialog open (Playlist Manager, a
# text dialog, a message box). Each time the program must close the dialog,
# save its state, stop taking hand-overs and exit at once with code 0.
# Usage: ending_test.sh <tunelark_under_test>
set -u
bin="$1"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
cp "$bin" "$work/tunelark"
# The instance lock and socket live in a runtime folder of this test alone.
mkdir "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; exit 1; }

ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=30" -ac 2 "$work/tone.wav" || fail "ffmpeg"

find_window() {  # name pattern -> window id (waits up to 30 s)
  for i in $(seq 1 150); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# run <signal> <keys opening the dialog or "-"> <caption of the dialog or "-">
run() {
  sig=$1 keys=$2 caption=$3
  printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"
  "$work/tunelark" "$work/tone.wav" 2>"$work/stderr" &
  pid=$!
  wid=$(find_window '^Tunelark') || fail "$sig/$caption: no main window"
  sleep 0.5
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  if [ "$keys" != "-" ]; then
    for k in $keys; do xdotool key --clearmodifiers "$k"; sleep 0.3; done
    find_window "^$caption\$" >/dev/null || fail "$sig: the dialog $caption did not open"
    sleep 0.3
  fi
  [ -S "$work/run/tunelark/TunelarkWindow.sock" ] || fail "$sig/$caption: no instance socket"
  kill -s "$sig" $pid
  # At once, not at the next key press: allow a loaded machine 5 s.
  for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "$sig with $caption open: still running 5 s later"
  wait $pid; rc=$?
  pid=""
  [ $rc -eq 0 ] || fail "$sig with $caption open: exit code $rc"
  grep -q "^Track0=$work/tone.wav" "$work/Tunelark.ini" || fail "$sig with $caption open: state not saved"
  [ -e "$work/run/tunelark/TunelarkWindow.sock" ] && fail "$sig with $caption open: socket left behind"
  grep -qE "AddressSanitizer|runtime error|Segmentation|assert" "$work/stderr" && fail "$sig with $caption open: $(grep -m1 -E 'AddressSanitizer|runtime error|Segmentation|assert' "$work/stderr")"
  echo "ok: $sig with $caption open"
}

run TERM - "no dialog"
run INT  - "no dialog"
run HUP  - "no dialog"
run TERM "ctrl+p" "Playlist Manager"
run INT  "ctrl+u" "Open URL"
run HUP  "j" "Jump to Time"
run TERM "alt+h l" "Loaded Plugins"
run HUP  "ctrl+p" "Playlist Manager"
echo "PASS"
