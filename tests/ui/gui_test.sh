#!/bin/sh
# The main window under Xvfb with real key presses: title, status fields,
# spoken answers of single keys, and the settings file written on exit.
# Runs a copy of the program from a temporary folder (its settings live
# beside it). Usage: gui_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

gui_tone "$work/tone.wav" 30
gui_start "$work/tone.wav"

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
gui_exit
grep -q '^Shuffle=1' "$work/Tunelark.ini" || fail "settings not written: $(head -5 "$work/Tunelark.ini" 2>/dev/null)"
echo "PASS"
