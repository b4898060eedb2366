#!/bin/sh
# The Options dialog in the running program, as a screen reader meets it:
# every page and control has a role and a name (AT-SPI), Ctrl+Tab visits
# every page, a global hotkey added through the hotkey dialog is saved at
# once and outlives Cancel, and OK saves a changed check box.
# Usage: options_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
gui_session_bus
gui_details() { echo "--- settings:"; head -20 "$work/Tunelark.ini" 2>/dev/null; echo "--- stderr (tail):"; tail -n 20 "$work/stderr"; }

# The name of the selected page of the Options dialog, as AT-SPI has it.
selected_page() { atspi --selected "page tab" 2>/dev/null; }
# True once the selected page is this one (waits up to 3 s: a loaded machine
# may take a moment to switch).
on_page() { for i in $(seq 1 15); do [ "$(selected_page)" = "$1" ] && return 0; sleep 0.2; done; return 1; }
# True once the settings file has a line matching this (waits up to 3 s).
saved() { for i in $(seq 1 15); do grep -q "$1" "$work/Tunelark.ini" 2>/dev/null && return 0; sleep 0.2; done; return 1; }

gui_start
press ctrl+comma
gui_window Options || fail "Ctrl+, opened no Options dialog"
dlg=$win
sleep 1

out=$(atspi Options) || { echo "$out"; fail "a screen reader misses something in Options"; }
for page in Playback Recording Downloads Speech Movement "Global Hotkeys" Effects Advanced YouTube \
            SoundTouch Speedy Signalsmith MIDI; do
  echo "$out" | grep -q "page tab: $page |" || fail "no page $page"
done
[ "$(echo "$out" | grep -c "check box: ")" -eq 48 ] || fail "check boxes missing"

# Ctrl+Tab visits every page in order and comes back; Ctrl+Shift+Tab goes back.
on_page Playback || fail "opens on $(selected_page)"
for page in Recording Downloads Speech Movement "Global Hotkeys" Effects Advanced YouTube \
            SoundTouch Speedy Signalsmith MIDI Playback; do
  press ctrl+Tab
  on_page "$page" || fail "Ctrl+Tab gave $(selected_page), not $page"
done
press ctrl+shift+Tab
on_page MIDI || fail "Ctrl+Shift+Tab gave $(selected_page)"
# The engine pages carry their notes.
for note in "Speedy uses nonlinear speedup optimized for speech." \
            "It compresses vowels more than consonants for clarity." \
            "Signalsmith Stretch settings (changes apply on next file load):" \
            "Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music."; do
  echo "$out" | grep -qF "$note" || fail "no note \"$note\""
done

# Global Hotkeys: Add, a letter alone is refused, Ctrl+Alt+P is taken.
press ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab
on_page "Global Hotkeys" || fail "not on Global Hotkeys"
press alt+a
gui_window "Add Global Hotkey" || fail "Alt+A opened no hotkey dialog"
atspi "Add Global Hotkey" >/dev/null || fail "a screen reader misses something in the hotkey dialog"
press Tab          # from the action to the key field
press p
[ "$(last)" = "P" ] || fail "the key field did not say the key: $(last)"
press Return
gui_window Error || fail "a hotkey without modifier was taken"
press Return
gui_window "Add Global Hotkey" || fail "the hotkey dialog closed after the error"
xdotool key ctrl+alt+p; sleep 0.4
[ "$(last)" = "Ctrl+Alt+P" ] || fail "the key field did not say the combination: $(last)"
press Return
saved '^Hotkey0=3,80,0' || fail "the added hotkey was not saved at once"
gui_focus "$dlg"
press Escape       # Cancel keeps the hotkey
gui_gone Options || fail "Escape left Options open"
grep -q '^Hotkey0=3,80,0' "$work/Tunelark.ini" || fail "Cancel lost the hotkey"

# OK takes the page values: Allow volume above 100% is the second control.
gui_focus "$wid"
press ctrl+comma
gui_window Options || fail "Options did not open again"
press Tab Tab space Return
saved '^AllowAmplify=1' || fail "OK did not save the check box"

gui_exit
echo "PASS"
