#!/bin/sh
# File names in Latin-1 in the running program: the window title shows the
# name (not an empty title), the File menu opens with such a name among the
# recent files without a toolkit assertion, a hand-over of such a name
# plays that very file, and File > Exit saves and ends normally.
# Usage: outside_text_test.sh <tunelark_under_test>
set -u
bin="$1"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
cp "$bin" "$work/tunelark"
mkdir "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; echo "--- stderr (tail):"; tail -n 30 "$work/stderr"; exit 1; }

cafe=$(printf '%s/Caf\351.wav' "$work")     # Latin-1 bytes on disk
bjork=$(printf '%s/Bj\366rk.wav' "$work")
for f in "$cafe" "$bjork"; do
  ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=30" -ac 2 -f wav "$f" || fail "ffmpeg"
done
printf '[Playback]\nShowTitleInWindow=1\n[RecentFiles]\nFile0=%s\nFile1=%s\n' "$cafe" "$bjork" > "$work/Tunelark.ini"

title_is() {  # waits up to 10 s for the main window's title
  for i in $(seq 1 50); do
    [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

"$work/tunelark" "$cafe" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 150); do
  wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no main window"
title_is "$(printf 'Tunelark - Caf\303\251.wav')" || fail "title: '$(xdotool getwindowname "$wid")'"

"$work/tunelark" "$bjork" 2>>"$work/stderr" || fail "hand-over exit code $?"
title_is "$(printf 'Tunelark - Bj\303\266rk.wav')" || fail "handed-over name: '$(xdotool getwindowname "$wid")'"

xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers alt+f; sleep 0.6; xdotool key Escape; sleep 0.3
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.6; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit (a dialog in the way?)"
wait $pid; rc=$?
pid=""
[ $rc -eq 0 ] || fail "exit code $rc"
grep -qiE "assert|AddressSanitizer|runtime error" "$work/stderr" && fail "$(grep -m1 -iE 'assert|AddressSanitizer|runtime error' "$work/stderr")"
grep -q "^File0=$bjork\$" "$work/Tunelark.ini" || fail "recent files not saved with their bytes"
echo "PASS"
