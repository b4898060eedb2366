#!/bin/sh
# Bookmarks, song history and recording in the running program, by real
# keys: M adds a bookmark, Ctrl+M lists it and Delete removes it, Ctrl+Shift+H
# lists the captured titles and Ctrl+C copies one, R records to WAV, and a
# recording cut by SIGTERM is still a complete file. Both dialogs are read
# through the accessibility bus: role dialog, every control named.
# Runs inside its own D-Bus session (dbus-run-session) under Xvfb.
# Usage: bookmarks_recording_test.sh <tunelark_under_test> <atspi_names.py>
set -u
bin="$1"
names="$2"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
cp "$bin" "$work/tunelark"
mkdir -m 700 "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
fail() { echo "FAIL: $*"; echo "--- speech:"; cat "$TL_SPEECH_LOG"; echo "--- stderr (tail):"; tail -n 20 "$work/stderr"; exit 1; }

ffmpeg -v quiet -f lavfi -i "sine=frequency=1000:duration=60" -ac 2 "$work/tone.wav" || fail "ffmpeg"
printf '[Recording]\nPath=%s/rec\nFormat=0\n' "$work" > "$work/Tunelark.ini"
/usr/bin/python3 - "$work/Tunelark.db" <<'PY' || fail "history rows"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, timestamp INTEGER NOT NULL);")
db.execute("INSERT INTO song_history (title, timestamp) VALUES (?, 1700000000)", ("Björk – Jóga",))
db.commit()
PY

# The accessibility bus of this session (GTK finds it through D-Bus).
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
sleep 1
"$work/tunelark" "$work/tone.wav" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 150); do
  wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no main window"
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null || true

press() { xdotool key --clearmodifiers "$1"; sleep 0.5; }
last() { tail -n 1 "$TL_SPEECH_LOG"; }
dialog() {  # waits for a window titled $1 and gives it the focus
  d=""
  for i in $(seq 1 25); do
    d=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$d" ] && break
    sleep 0.2
  done
  [ -n "$d" ] || fail "no $1 dialog"
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  sleep 0.3
}
gone() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] || fail "$1 still open"; }

press m;           [ "$(last)" = "Bookmark added" ] || fail "m: $(last)"
press ctrl+m;      dialog Bookmarks
/usr/bin/python3 "$names" Bookmarks > "$work/a11y" 2>&1 || { cat "$work/a11y"; fail "Bookmarks as read by a screen reader"; }
grep -q "tone.wav @ 0:0" "$work/a11y" || { cat "$work/a11y"; fail "bookmark line"; }
press Delete;      [ "$(last)" = "Bookmark removed" ] || fail "Delete: $(last)"
press Escape;      gone Bookmarks

xdotool windowfocus --sync "$wid" 2>/dev/null || true
press ctrl+shift+h; dialog "Song History"
/usr/bin/python3 "$names" "Song History" > "$work/a11y" 2>&1 || { cat "$work/a11y"; fail "Song History as read by a screen reader"; }
press ctrl+c;      [ "$(last)" = "Song copied" ] || fail "ctrl+c: $(last)"
press Escape;      gone "Song History"

xdotool windowfocus --sync "$wid" 2>/dev/null || true
press r;           [ "$(last)" = "Recording started" ] || fail "r: $(last)"
sleep 1.5
press r;           [ "$(last)" = "Recording stopped" ] || fail "second r: $(last)"
sleep 1.2          # the next recording gets a name of its own second
press r;           [ "$(last)" = "Recording started" ] || fail "third r: $(last)"
sleep 1.5
kill -TERM $pid
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after SIGTERM"
pid=""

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
