#!/bin/sh
# 3D audio in the running program with real keys. Without lib/libphonon.so
# beside the program, Ctrl+Equals shows the "3D Audio Error" box (a named
# alert for a screen reader) and 3D audio stays off; with the module it
# switches on, and the 3D rows of the effect list speak their values.
# Usage: spatial_test.sh <tunelark_under_test> <libphonon.so>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
module="$2"
gui_session_bus
gui_a11y_bus
gui_tone "$work/tone.wav" 30

# Without the module.
gui_start "$work/tone.wav"
sleep 1
press ctrl+equal
gui_window "3D Audio Error" || fail "no 3D Audio Error box without the module"
atspi "3D Audio Error" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "the error box as a screen reader reads it"; }
grep -q "Failed to load libphonon.so from lib/ folder. Make sure libphonon.so is in the lib subfolder next to tunelark." \
  "$work/check.log" || { cat "$work/check.log"; fail "the error text"; }
press Return
gui_gone "3D Audio Error" || fail "the error box stayed"
gui_focus "$wid"
said "3D Audio enabled" || fail "the toggle was not announced"
: > "$TL_SPEECH_LOG"
press ctrl+equal
gui_window "3D Audio Error" || fail "3D audio was not off after the failure"
press Return
gui_exit

# With the module beside the program.
mkdir -p "$work/lib"
cp "$module" "$work/lib/libphonon.so" || fail "no module at $module"
: > "$TL_SPEECH_LOG"
gui_start "$work/tone.wav"
sleep 1
press ctrl+equal
wait_said "3D Audio enabled" || fail "Ctrl+Equals: $(last)"
gui_find "^3D Audio Error\$" 2 >/dev/null && fail "an error box with the module in place"
# Walk the effect list to the 3D rows and change two of them.
found=""
for i in $(seq 1 12); do
  press bracketright
  case "$(last)" in "3D Width"*) found=1; break;; esac
done
[ -n "$found" ] || fail "no 3D Width row: $(last)"
[ "$(last)" = "3D Width 45 deg" ] || fail "3D Width: $(last)"
press Up
[ "$(last)" = "3D Width 50 deg" ] || fail "Up on 3D Width: $(last)"
press bracketright bracketright
[ "$(last)" = "3D Mode: Binaural" ] || fail "3D Mode: $(last)"
press Up
[ "$(last)" = "3D Mode: 5.1 Surround" ] || fail "Up on 3D Mode: $(last)"
press bracketright
press Down
[ "$(last)" = "3D Rear Speaker: Off" ] || fail "Down on 3D Rear Speaker: $(last)"
sleep 1
kill -0 $pid 2>/dev/null || fail "the program ended while rendering"
gui_find "^3D Audio Error\$" 1 >/dev/null && fail "an error box while changing the layout"
gui_exit
echo PASS
