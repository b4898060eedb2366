#!/bin/sh
# The Playlist Manager in the running program: Ctrl+P opens it on the
# playlist, Down moves the cursor, Alt+Down moves that entry down with the
# selection, Escape closes it; the new order is what the program saves.
# Usage: playlist_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
gui_details() { echo "--- settings:"; grep -E '^(Track|CurrentTrack)' "$work/Tunelark.ini" 2>/dev/null; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; }

for n in a b c; do gui_tone "$work/$n.wav" 30; done
printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"

gui_start "$work/a.wav" "$work/b.wav" "$work/c.wav"
press ctrl+p
gui_window "Playlist Manager" 5 || fail "Ctrl+P opened no Playlist Manager"
press Down alt+Down
press Escape
gui_gone "Playlist Manager" || fail "Escape left the dialog open"
gui_exit

grep -q "^Track0=$work/a.wav" "$work/Tunelark.ini" || fail "first entry moved"
grep -q "^Track1=$work/c.wav" "$work/Tunelark.ini" || fail "Alt+Down did not move the second entry down"
grep -q "^Track2=$work/b.wav" "$work/Tunelark.ini" || fail "Alt+Down did not move the second entry down"
grep -q "^CurrentTrack=0" "$work/Tunelark.ini" || fail "current entry lost"
echo "PASS"
