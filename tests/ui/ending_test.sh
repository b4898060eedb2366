#!/bin/sh
# Ending the program from outside: SIGTERM, SIGINT and SIGHUP, with no
# dialog open and with each kind of modal dialog open (Playlist Manager, a
# text dialog, a message box). Each time the program must close the dialog,
# save its state, stop taking hand-overs and exit at once with code 0.
# Usage: ending_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

gui_tone "$work/tone.wav" 30

# run <signal> <keys opening the dialog or "-"> <caption of the dialog or "-">
run() {
  sig=$1 keys=$2 caption=$3
  printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"
  gui_start "$work/tone.wav"
  if [ "$keys" != "-" ]; then
    GUI_KEY_PAUSE=0.3
    press $keys
    gui_find "^$caption\$" 30 >/dev/null || fail "$sig: the dialog $caption did not open"
    sleep 0.3
  fi
  [ -S "$work/run/tunelark/TunelarkWindow.sock" ] || fail "$sig/$caption: no instance socket"
  kill -s "$sig" $pid
  # At once, not at the next key press: allow a loaded machine 5 s.
  gui_ended "$sig with $caption open" 5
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
