#!/bin/sh
# The Scheduler in the running program, with real keys: Ctrl+S opens it,
# Alt+A adds an event through the event window (its warning for a missing
# file first), Enter toggles it, Alt+E edits it (keeping every field),
# Delete removes it. AT-SPI dumps check that every control is named, that
# each label labels its own control and each access key reaches the field
# it names, and that the date and time pickers read their values. Usage: scheduler_dialog_test.sh <tunelark_under_test>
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

# Each label is tied to the control after it, nothing else.
labels=$(atspi --labels "Add Scheduled Event")
for pair in "Name:|text" "Action:|combo box" "Source:|combo box" "File:|text" "Repeat:|combo box" \
            "Duration:|spin button" "Stop:|combo box"; do
  l=${pair%%|*}; r=${pair#*|}
  echo "$labels" | grep -qxF "$l -> $r: $l" || fail "$l does not label its own $r: $labels"
done
echo "$labels" | grep -qE "^Date: -> .*: Date:$" || fail "Date: labels no date field: $labels"
echo "$labels" | grep -qE "^Time: -> .*: Time:$" || fail "Time: labels no time field: $labels"
# Each access key lands on the field it names ("&Time:" and "S&top:" share
# T: the second press goes on to Stop; Alt+E twice leaves the box ticked).
for pair in "alt+a|Action:" "alt+s|Source:" "alt+f|File:" "alt+d|Date:" "alt+t|Time:" "alt+t|Stop:" \
            "alt+r|Repeat:" "alt+u|Duration:" "alt+e|Enabled" "alt+n|Name:"; do
  got=$(atspi --press "${pair%%|*}" 2>&1)
  echo "$got" | grep -qF ": ${pair#*|}" || fail "${pair%%|*} focused '$got', not ${pair#*|}"
done
press alt+e alt+n  # ticked again, back in the name

xdotool type --delay 20 "Morning news"
press alt+u ctrl+a; xdotool type --delay 20 "45"
press alt+n Return
gui_window "Add Schedule" || fail "no warning for a missing file"
press Return
gui_window "Add Scheduled Event" || fail "event window closed after the warning"
press alt+f
xdotool type --delay 20 "$work/none.mp3"; press Return
[ "$(last)" = "Schedule added" ] || fail "adding: $(last)"
gui_window "Scheduler" || fail "Scheduler lost after adding"
dump=$(atspi "Scheduler" 2>&1); status=$?
[ $status -eq 0 ] || fail "accessibility problems: $dump"
echo "$dump" | grep -q "\[On\] Morning news - Play @ .* (Once) \[45 min\]" || fail "list line not readable: $dump"

press Return; [ "$(last)" = "Disabled" ] || fail "Enter: $(last)"
before=$(atspi --dump "Scheduler" | grep "Morning news")
press alt+e
gui_window "Edit Scheduled Event" || fail "Alt+E opened no event window"
press Return
[ "$(last)" = "Schedule updated" ] || fail "editing: $(last)"
gui_window "Scheduler" || fail "Scheduler lost after editing"
after=$(atspi --dump "Scheduler" | grep "Morning news")
[ "$before" = "$after" ] || fail "Edit and OK changed the event: $before -> $after"
press Delete; [ "$(last)" = "Schedule removed" ] || fail "Delete: $(last)"
press alt+e; [ "$(last)" = "No schedule selected" ] || fail "Edit with no event: $(last)"

press Escape
gui_gone Scheduler || fail "Escape left the window open"
gui_exit
echo "PASS"
