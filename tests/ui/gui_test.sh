#!/bin/sh
# The main window under Xvfb with real key presses: title, status fields,
# spoken answers of single keys, and the settings file written on exit.
# Runs a copy of the program from a temporary folder (its settings live
# beside it). Usage: gui_test.sh <tunelark_under_test>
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
fail() { echo "FAIL: $*"; echo "--- speech:"; cat "$TL_SPEECH_LOG"; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; exit 1; }

ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=30" -ac 2 "$work/tone.wav" || fail "ffmpeg"
"$work/tunelark" "$work/tone.wav" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 150); do
  # Visible: keys sent before the window is mapped are lost.
  wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no window titled Tunelark"
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null || true

press() { xdotool key --clearmodifiers "$1"; sleep 0.4; }
last() { tail -n 1 "$TL_SPEECH_LOG"; }

press period;      [ "$(last)" = "5 seconds" ] || fail "period: $(last)"
press h;           [ "$(last)" = "Shuffle on" ] || fail "h: $(last)"
press 1;           [ -n "$(last)" ] && [ "$(last)" != "Shuffle on" ] || fail "1 said nothing"
press 0;           [ "$(last)" = "Filename: tone.wav" ] || fail "0: $(last)"
press space        # pause
press Home
press Right;       press Right
press ctrl+shift+e; [ "$(last)" = "0:10" ] || fail "ctrl+shift+e after Home, Right, Right: $(last)"
press comma;       [ "$(last)" = "5 seconds" ] || fail "comma: $(last)"
press ctrl+Up;     case "$(last)" in Volume*) ;; *) fail "ctrl+Up: $(last)";; esac

# Exit through the File menu (Alt+F, then x): the destroy sequence runs.
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "still running after File > Exit"; }
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "exit code $rc"
grep -q '^Shuffle=1' "$work/Tunelark.ini" || fail "settings not written: $(cat "$work/Tunelark.ini" 2>/dev/null | head -5)"
echo "PASS"
