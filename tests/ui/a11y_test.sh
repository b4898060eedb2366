#!/bin/sh
# What a screen reader meets in the running program: every window and dialog
# is checked on the accessibility bus (role dialog, caption as name, every
# focusable control named), opened by the keys a user presses: Shift+digits
# whatever the layout makes of them, the P and A menus starting on their
# first item, the message box named after its caption.
# Run under an X server (tests/with_x.sh) and dbus-run-session. Usage: a11y_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

gui_tone "$work/tone.wav" 30
gui_start "$work/tone.wav"
title=$(xdotool getwindowname "$wid")
atspi "$title" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "main window"; }
# Shortcut texts GTK will not take as accelerators are shown all the same.
atspi --shortcut "Seek Backward=Left" "Seek Forward=Right" >"$work/check.log" 2>&1 ||
  { cat "$work/check.log"; fail "menu shortcut texts"; }

# Opens a window with `keys`, checks it by its caption, closes it with `close`.
check_window() {
  keys="$1"; caption="$2"; close="$3"
  gui_focus "$wid"
  press $keys
  gui_window "$caption" 5 || fail "'$keys' opened no window '$caption'"
  atspi "$caption" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "what a screen reader reads of '$caption'"; }
  press "$close"
  gui_gone "$caption" || fail "'$caption' still open after $close"
}

check_window "ctrl+u" "Open URL" Escape
check_window "j" "Jump to Time" Escape
check_window "shift+9" "Duration" Escape      # "(" on a US layout
check_window "shift+0" "Filename" Escape      # ")" on a US layout
check_window "ctrl+p" "Playlist Manager" Escape
# P: the preset menu starts on its first usable item, "Save current as new preset...".
check_window "p Return" "Save Effect Preset" Escape
check_window "alt+h l" "Loaded Plugins" Return
check_window "F1" "Keyboard Help" Escape

# A: the device menu starts on its first device; Enter takes it.
gui_focus "$wid"
: > "$TL_SPEECH_LOG"
GUI_KEY_PAUSE=0.5  # menus take a moment to open
press a Return
grep -q '^Switched to ' "$TL_SPEECH_LOG" || fail "Enter in the device menu chose no device"

gui_exit
echo "PASS"
