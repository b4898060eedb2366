#!/bin/sh
# What a screen reader meets in the running program: every window and dialog
# is checked on the accessibility bus (role dialog, caption as name, every
# focusable control named), opened by the keys a user presses: Shift+digits
# whatever the layout makes of them, the P and A menus starting on their
# first item, the message box named after its caption.
# Run under xvfb-run and dbus-run-session. Usage: a11y_test.sh <tunelark_under_test>
set -u
bin="$1"
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/tunelark"
# The runtime folder apart from the copy: "$XDG_RUNTIME_DIR/tunelark" is the
# instance folder, and a file of that name would send the program to the
# shared fallback folder (and to another test's running program).
mkdir -m 700 "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
fail() { echo "FAIL: $*"; kill -0 $pid 2>/dev/null && echo "(player running)" || echo "(player gone)"; xdotool search --name . getwindowname %@ 2>/dev/null | head -5; echo "--- speech:"; cat "$TL_SPEECH_LOG"; echo "--- stderr (tail):"; tail -n 20 "$work/stderr"; kill $pid 2>/dev/null; exit 1; }

ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=30" -ac 2 "$work/tone.wav" || { echo "FAIL: ffmpeg"; exit 1; }
"$work/tunelark" "$work/tone.wav" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no main window"
sleep 0.5
title=$(xdotool getwindowname "$wid")
/usr/bin/python3 "$here/atspi_check.py" "$title" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "main window"; }
# Shortcut texts GTK will not take as accelerators are shown all the same.
/usr/bin/python3 "$here/atspi_check.py" --shortcut "Seek Backward=Left" "Seek Forward=Right" >"$work/check.log" 2>&1 ||
  { cat "$work/check.log"; fail "menu shortcut texts"; }

focus_main() { xdotool windowfocus --sync "$wid" 2>/dev/null || true; sleep 0.2; }
# Opens a window with `keys`, checks it by its caption, closes it with `close`.
check_window() {
  keys="$1"; caption="$2"; close="$3"
  focus_main
  for k in $keys; do xdotool key --clearmodifiers "$k"; sleep 0.3; done
  win=""
  for i in $(seq 1 25); do
    win=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.2
  done
  [ -n "$win" ] || fail "'$keys' opened no window '$caption'"
  # No window manager runs under Xvfb: give the window the focus it would get.
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  /usr/bin/python3 "$here/atspi_check.py" "$caption" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "what a screen reader reads of '$caption'"; }
  xdotool key --clearmodifiers "$close"; sleep 0.4
  [ -z "$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null)" ] || fail "'$caption' still open after $close"
}

check_window "ctrl+u" "Open URL" Escape
check_window "j" "Jump to Time" Escape
check_window "shift+9" "Duration" Escape      # "(" on a US layout
check_window "shift+0" "Filename" Escape      # ")" on a US layout
check_window "ctrl+p" "Playlist Manager" Escape
# P: the preset menu starts on its first usable item, "Save current as new preset...".
check_window "p Return" "Save Effect Preset" Escape
check_window "alt+h l" "Loaded Plugins" Return

# A: the device menu starts on its first device; Enter takes it.
focus_main
: > "$TL_SPEECH_LOG"
xdotool key --clearmodifiers a; sleep 0.5; xdotool key --clearmodifiers Return; sleep 0.5
grep -q '^Switched to ' "$TL_SPEECH_LOG" || fail "Enter in the device menu chose no device"

focus_main
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || { echo "FAIL: exit code $?"; exit 1; }
echo "PASS"
