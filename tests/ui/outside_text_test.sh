#!/bin/sh
# File names in Latin-1 in the running program: the window title shows the
# name (not an empty title), the File menu opens with such a name among the
# recent files without a toolkit assertion, a hand-over of such a name
# plays that very file, the Playlist Manager draws such names, and File >
# Exit saves and ends normally.
# Usage: outside_text_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

cafe=$(printf '%s/Caf\351.wav' "$work")     # Latin-1 bytes on disk
bjork=$(printf '%s/Bj\366rk.wav' "$work")
gui_tone "$cafe" 30
gui_tone "$bjork" 30
printf '[Playback]\nShowTitleInWindow=1\n[RecentFiles]\nFile0=%s\nFile1=%s\n' "$cafe" "$bjork" > "$work/Tunelark.ini"

title_is() {  # waits up to 10 s for the main window's title
  for i in $(seq 1 50); do
    [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

gui_start "$cafe"
title_is "$(printf 'Tunelark - Caf\303\251.wav')" || fail "title: '$(xdotool getwindowname "$wid")'"

"$work/tunelark" "$bjork" 2>>"$work/stderr" || fail "hand-over exit code $?"
title_is "$(printf 'Tunelark - Bj\303\266rk.wav')" || fail "handed-over name: '$(xdotool getwindowname "$wid")'"

gui_focus "$wid"
xdotool key --clearmodifiers alt+f; sleep 0.6; xdotool key Escape; sleep 0.3
# The Playlist Manager draws both names (the toolkit takes UTF-8 only).
gui_focus "$wid"
press ctrl+p
gui_window "Playlist Manager" 5 || fail "Ctrl+P opened no Playlist Manager"
sleep 0.5
press Escape
gui_gone "Playlist Manager" || fail "Escape left the Playlist Manager open"
gui_exit
bad="assert|AddressSanitizer|runtime error|Invalid UTF-8"
grep -qiE "$bad" "$work/stderr" && fail "$(grep -m1 -iE "$bad" "$work/stderr")"
grep -q "^File0=$bjork\$" "$work/Tunelark.ini" || fail "recent files not saved with their bytes"
echo "PASS"
