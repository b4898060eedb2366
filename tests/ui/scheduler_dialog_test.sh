#!/bin/sh
# The Scheduler in the running program, with real keys: Ctrl+S opens it,
# Alt+A adds an event through the event window (its warning for a missing
# file first), Enter toggles it, Alt+E edits it, Delete removes it. AT-SPI
# dumps check that every control is named and the date and time pickers
# read their values. Usage: scheduler_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
gui_start

press ctrl+s
gui_window "Scheduler" || fail "Ctrl+S opened no Scheduler window"
press alt+a
gui_window "Add Scheduled Event" || fail "Alt+A opened no event window"
dump=$(atspi "Add Scheduled Event" 2>&1); status=$?
[ $status -eq 0 ] || fail "accessibility problems: $dump"
for name in "Name:" "Action:" "Source:" "File:" "Date:" "Time:" "Repeat:" "Duration:" "Stop:" "Enabled"; do
  echo "$dump" | grep -q ": $name" || fail "no control named $name: $dump"
done
# The pickers read the date and time an hour from now.
atspi --text "Date:" | grep -qE "[0-9]" || fail "date picker has no readable value: $dump"
atspi --text "Time:" | grep -qE "[0-9]{1,2}:[0-9]{2}" || fail "time picker has no readable value: $dump"

xdotool type --delay 20 "Morning news"; press Return
gui_window "Add Schedule" || fail "no warning for a missing file"
press Return
gui_window "Add Scheduled Event" || fail "event window closed after the warning"
press alt+f
xdotool type --delay 20 "$work/none.mp3"; press Return
[ "$(last)" = "Schedule added" ] || fail "adding: $(last)"
gui_window "Scheduler" || fail "Scheduler lost after adding"
dump=$(atspi "Scheduler" 2>&1); status=$?
[ $status -eq 0 ] || fail "accessibility problems: $dump"
echo "$dump" | grep -q "\[On\] Morning news - Play @ .* (Once)" || fail "list line not readable: $dump"

press Return; [ "$(last)" = "Disabled" ] || fail "Enter: $(last)"
press alt+e
gui_window "Edit Scheduled Event" || fail "Alt+E opened no event window"
press Return
[ "$(last)" = "Schedule updated" ] || fail "editing: $(last)"
gui_window "Scheduler" || fail "Scheduler lost after editing"
press Delete; [ "$(last)" = "Schedule removed" ] || fail "Delete: $(last)"
press alt+e; [ "$(last)" = "No schedule selected" ] || fail "Edit with no event: $(last)"

press Escape
gui_gone Scheduler || fail "Escape left the window open"
gui_exit
echo "PASS"
