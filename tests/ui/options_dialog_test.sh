#!/bin/sh
# The Options dialog in the running program, as a screen reader meets it:
# every page and control has a role and a name (AT-SPI), Ctrl+Tab visits
# every page, a global hotkey added through the hotkey dialog is saved at
# once and outlives Cancel, and OK saves a changed check box.
# Usage: options_dialog_test.sh <tunelark_under_test> <a11y-check>
set -u
bin="$1"
check="$2"
work=$(mktemp -d)
cp "$bin" "$work/tunelark"
eval "$(dbus-launch --sh-syntax)"
# The program is $work/tunelark: the instance folder must live elsewhere, or
# the start would share /tmp/tunelark-<uid> with every other running copy.
mkdir -m 700 "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
: > "$TL_SPEECH_LOG"
fail() { echo "FAIL: $*"; echo "--- settings:"; cat "$work/Tunelark.ini" 2>/dev/null | head -20; echo "--- stderr (tail):"; tail -n 20 "$work/stderr"; exit 1; }

wait_window() {  # name pattern; prints the window id
  for i in $(seq 1 50); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; sleep 0.3; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# The name of the selected page of the Options dialog, as AT-SPI has it.
selected_page() {
  /usr/bin/python3 - <<'EOF'
import gi, sys
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
def walk(o):
    if o.get_role_name() == 'page tab' and o.get_state_set().contains(Atspi.StateType.SELECTED):
        print(o.get_name()); sys.exit(0)
    for i in range(o.get_child_count()):
        walk(o.get_child_at_index(i))
d = Atspi.get_desktop(0)
for i in range(d.get_child_count()):
    a = d.get_child_at_index(i)
    if a and 'tunelark' in (a.get_name() or '').lower():
        walk(a)
EOF
}

"$work/tunelark" 2>"$work/stderr" &
pid=$!
wid=$(wait_window '^Tunelark') || fail "no main window"
sleep 0.5
focus "$wid"
key ctrl+comma
dlg=$(wait_window '^Options$') || fail "Ctrl+, opened no Options dialog"
focus "$dlg"
sleep 1

out=$(/usr/bin/python3 "$check" Options) || { echo "$out"; fail "a screen reader misses something in Options"; }
for page in Playback Recording Downloads Speech Movement "Global Hotkeys" Effects Advanced YouTube \
            SoundTouch Speedy Signalsmith MIDI; do
  echo "$out" | grep -q "page tab: $page |" || fail "no page $page"
done
[ "$(echo "$out" | grep -c "check box: ")" -eq 47 ] || fail "check boxes missing"

# Ctrl+Tab visits every page in order and comes back; Ctrl+Shift+Tab goes back.
[ "$(selected_page)" = "Playback" ] || fail "opens on $(selected_page)"
for page in Recording Downloads Speech Movement "Global Hotkeys" Effects Advanced YouTube \
            SoundTouch Speedy Signalsmith MIDI Playback; do
  key ctrl+Tab
  [ "$(selected_page)" = "$page" ] || fail "Ctrl+Tab gave $(selected_page), not $page"
done
key ctrl+shift+Tab
[ "$(selected_page)" = "MIDI" ] || fail "Ctrl+Shift+Tab gave $(selected_page)"

# Global Hotkeys: Add, a letter alone is refused, Ctrl+Alt+P is taken.
for i in 1 2 3 4 5 6; do key ctrl+Tab; done
[ "$(selected_page)" = "Global Hotkeys" ] || fail "not on Global Hotkeys"
key alt+a
add=$(wait_window '^Add Global Hotkey$') || fail "Alt+A opened no hotkey dialog"
focus "$add"
/usr/bin/python3 "$check" "Add Global Hotkey" >/dev/null || fail "a screen reader misses something in the hotkey dialog"
key Tab          # from the action to the key field
key p
key Return
err=$(wait_window '^Error$') || fail "a hotkey without modifier was taken"
focus "$err"
key Return
add=$(wait_window '^Add Global Hotkey$') || fail "the hotkey dialog closed after the error"
focus "$add"
xdotool key ctrl+alt+p; sleep 0.4
key Return
sleep 0.5
grep -q '^Hotkey0=3,80,0' "$work/Tunelark.ini" || fail "the added hotkey was not saved at once"
focus "$dlg"
key Escape       # Cancel keeps the hotkey
[ -z "$(xdotool search --onlyvisible --name '^Options$' 2>/dev/null)" ] || fail "Escape left Options open"
grep -q '^Hotkey0=3,80,0' "$work/Tunelark.ini" || fail "Cancel lost the hotkey"

# OK takes the page values: Allow volume above 100% is the second control.
focus "$wid"
key ctrl+comma
dlg=$(wait_window '^Options$') || fail "Options did not open again"
focus "$dlg"
key Tab; key Tab; key space; key Return
sleep 0.5
grep -q '^AllowAmplify=1' "$work/Tunelark.ini" || fail "OK did not save the check box"

focus "$wid"
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || fail "exit code $?"
pid=""
echo "PASS"
