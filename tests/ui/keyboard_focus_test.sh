#!/bin/sh
# Where the keyboard lands, read on the accessibility bus: F10 enters the
# File menu and Down moves in it (no volume change); the A and P popups are
# named, start on their first item and show no shortcut their items do not
# have; a label's access key focuses its list itself, not the scrolled
# window around it; the main window's focus is one named point.
# Run under an X server (tests/with_x.sh) and dbus-run-session. Usage: keyboard_focus_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

gui_tone "$work/tone.wav" 30
gui_start "$work/tone.wav"
GUI_KEY_PAUSE=0.6  # menus and dialogs take a moment to open

expect_focus() {  # <"role: name"> <what>
  got=$(atspi --focused 2>&1)
  [ "$got" = "$1" ] || fail "$2: focus on '$got', not '$1'"
}

# The main window: one named focus point, not the status bar.
got=$(atspi --focused 2>&1)
case "$got" in "panel: Tunelark"*) ;; *) fail "main window focus: '$got'";; esac

# F10, Down, Down: the second item of the File menu, and no volume report.
: > "$TL_SPEECH_LOG"
press F10 Down Down
expect_focus "menu item: Add Folder..." "F10 Down Down"
grep -q '^Volume' "$TL_SPEECH_LOG" && fail "Down in the File menu changed the volume"
press Escape Escape
gui_focus "$wid"

# Popups: "NAME", then its items; the first one that can be chosen is
# chosen (the line given), and no item shows a shortcut.
check_popup() {  # <key> <name> <line of the chosen item>
  gui_focus "$wid"
  press "$1"
  atspi --menu "$2" >"$work/menu.log" 2>&1 || { cat "$work/menu.log"; fail "'$1' opened no menu named '$2'"; }
  sed -n "$3p" "$work/menu.log" | grep -q '^\*' || { cat "$work/menu.log"; fail "menu '$2' opened without its first item chosen"; }
  grep -q 'Ctrl\|Shift\|Alt' "$work/menu.log" && { cat "$work/menu.log"; fail "menu '$2' shows a shortcut"; }
  press Escape
}
check_popup a "Output device" 2
check_popup p "Presets" 3      # "(No presets saved)" is greyed

# A label's access key on a list focuses the list.
gui_focus "$wid"
press ctrl+shift+p
gui_window "Podcasts" || fail "no Podcasts dialog"
press alt+e; expect_focus "table: Episodes" "Alt+E in Podcasts"
press alt+s; expect_focus "table: Subscriptions" "Alt+S in Podcasts"
press Escape
gui_gone "Podcasts" || fail "Podcasts still open"

gui_focus "$wid"
press ctrl+r
gui_window "Internet Radio" || fail "no Internet Radio dialog"
press ctrl+Tab
press alt+t; expect_focus "table: Stations" "Alt+T in Internet Radio"
press Escape
gui_gone "Internet Radio" || fail "Internet Radio still open"

gui_exit
echo "PASS"
