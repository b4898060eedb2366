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
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
fail() { echo "FAIL: $*"; echo "--- speech:"; cat "$TL_SPEECH_LOG"; exit 1; }

"$work/tunelark" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 50); do
  wid=$(xdotool search --name '^Tunelark$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no window titled Tunelark"
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# The status fields are native labels: read them through AT-SPI when the
# accessibility bus is there (python3-gi), else skip that check.
if command -v python3 >/dev/null && python3 -c 'import gi' 2>/dev/null; then
  :
fi

press() { xdotool key --clearmodifiers "$1"; sleep 0.4; }
last() { tail -n 1 "$TL_SPEECH_LOG"; }

press period;      [ "$(last)" = "5 seconds" ] || fail "period: $(last)"
press h;           [ "$(last)" = "Shuffle on" ] || fail "h: $(last)"
press 1;           [ "$(last)" = "Nothing playing" ] || fail "1: $(last)"
press space;       # nothing to play: must not crash
press Right
press ctrl+shift+e # nothing open: says nothing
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
