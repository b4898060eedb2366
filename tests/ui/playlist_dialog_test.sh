#!/bin/sh
# The Playlist Manager in the running program: Ctrl+P opens it on the
# playlist, Down moves the cursor, Alt+Down moves that entry down with the
# selection, Escape closes it; the new order is what the program saves.
# Usage: playlist_dialog_test.sh <tunelark_under_test>
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/tunelark"
# The runtime folder apart from the copy: "$XDG_RUNTIME_DIR/tunelark" is the
# instance folder, and a file of that name would send the program to the
# shared fallback folder (and to another test's running program).
mkdir -m 700 "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
fail() { echo "FAIL: $*"; echo "--- settings:"; cat "$work/Tunelark.ini" 2>/dev/null | grep -E '^(Track|CurrentTrack)'; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; exit 1; }

for n in a b c; do
  ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=30" -ac 2 "$work/$n.wav" || fail "ffmpeg"
done
printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"

"$work/tunelark" "$work/a.wav" "$work/b.wav" "$work/c.wav" 2>"$work/stderr" &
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
xdotool key --clearmodifiers ctrl+p
dlg=""
for i in $(seq 1 25); do
  dlg=$(xdotool search --onlyvisible --name '^Playlist Manager$' 2>/dev/null | head -1)
  [ -n "$dlg" ] && break
  sleep 0.2
done
[ -n "$dlg" ] || fail "Ctrl+P opened no Playlist Manager"
# No window manager runs under Xvfb: give the dialog the focus it would get.
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers Down; sleep 0.3
xdotool key --clearmodifiers alt+Down; sleep 0.3
xdotool key --clearmodifiers Escape; sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Playlist Manager$' 2>/dev/null)" ] || fail "Escape left the dialog open"

xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "still running after File > Exit"; }
wait $pid || fail "exit code $?"

grep -q "^Track0=$work/a.wav" "$work/Tunelark.ini" || fail "first entry moved"
grep -q "^Track1=$work/c.wav" "$work/Tunelark.ini" || fail "Alt+Down did not move the second entry down"
grep -q "^Track2=$work/b.wav" "$work/Tunelark.ini" || fail "Alt+Down did not move the second entry down"
grep -q "^CurrentTrack=0" "$work/Tunelark.ini" || fail "current entry lost"
echo "PASS"
