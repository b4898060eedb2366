#!/bin/sh
# Bookmarks, song history and recording in the running program, by real
# keys: M adds a bookmark, Ctrl+M lists it and Delete removes it, Ctrl+Shift+H
# lists the captured titles and Ctrl+C copies one, R records to WAV, and a
# recording cut by SIGTERM is still a complete file. Both dialogs are read
# through the accessibility bus: role dialog, every control named.
# Runs inside its own D-Bus session (dbus-run-session) under Xvfb.
# Usage: bookmarks_recording_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
GUI_KEY_PAUSE=0.5

gui_tone "$work/tone.wav" 60 1000
printf '[Recording]\nPath=%s/rec\nFormat=0\n' "$work" > "$work/Tunelark.ini"
/usr/bin/python3 - "$work/Tunelark.db" <<'PY' || fail "history rows"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, timestamp INTEGER NOT NULL);")
db.execute("INSERT INTO song_history (title, timestamp) VALUES (?, 1700000000)", ("Björk – Jóga",))
db.commit()
PY

gui_a11y_bus
gui_start "$work/tone.wav"

press m;           [ "$(last)" = "Bookmark added" ] || fail "m: $(last)"
press ctrl+m;      gui_window Bookmarks 5 || fail "no Bookmarks dialog"
atspi Bookmarks > "$work/a11y" 2>&1 || { cat "$work/a11y"; fail "Bookmarks as read by a screen reader"; }
grep -q "tone.wav @ 0:0" "$work/a11y" || { cat "$work/a11y"; fail "bookmark line"; }
press Delete;      [ "$(last)" = "Bookmark removed" ] || fail "Delete: $(last)"
press Escape;      gui_gone Bookmarks || fail "Bookmarks still open"

gui_focus "$wid"
press ctrl+shift+h; gui_window "Song History" 5 || fail "no Song History dialog"
atspi "Song History" > "$work/a11y" 2>&1 || { cat "$work/a11y"; fail "Song History as read by a screen reader"; }
press ctrl+c;      [ "$(last)" = "Song copied" ] || fail "ctrl+c: $(last)"
press Escape;      gui_gone "Song History" || fail "Song History still open"

gui_focus "$wid"
press r;           [ "$(last)" = "Recording started" ] || fail "r: $(last)"
sleep 1.5
press r;           [ "$(last)" = "Recording stopped" ] || fail "second r: $(last)"
sleep 1.2          # the next recording gets a name of its own second
press r;           [ "$(last)" = "Recording started" ] || fail "third r: $(last)"
sleep 1.5
kill -TERM $pid
gui_ended SIGTERM

n=0
for f in "$work"/rec/*.wav; do
  [ -f "$f" ] || fail "no recordings"
  n=$((n + 1))
  info=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration -of default=nw=1 "$f")
  echo "$info" | grep -q "codec_name=pcm_s16le" || fail "$f: $info"
  echo "$info" | grep -q "sample_rate=44100" || fail "$f: $info"
  echo "$info" | grep -q "channels=2" || fail "$f: $info"
  d=$(echo "$info" | sed -n 's/^duration=//p')
  awk "BEGIN { exit !($d > 1.2 && $d < 3.0) }" || fail "$f lasts $d s"
done
[ $n -eq 2 ] || fail "$n recordings instead of 2"
echo "PASS"
