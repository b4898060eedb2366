#!/bin/sh
# The Scheduler in the running program, with real keys: Ctrl+S opens it,
# Alt+A adds an event through the event window (its warning for a missing
# file first), Enter toggles it, Alt+E edits it, Delete removes it. AT-SPI
# dumps check that every control is named and the date and time pickers
# read their values. Usage: scheduler_dialog_test.sh <tunelark_under_test> <a11y-dump>
set -u
bin="$1"
a11y="$2"
work=$(mktemp -d)
cp "$bin" "$work/tunelark"
mkdir -p "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- speech:"; cat "$TL_SPEECH_LOG"; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; exit 1; }

"$work/tunelark" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 150); do
  wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "no main window"
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null || true

press() { xdotool key --clearmodifiers "$1"; sleep 0.4; }
last() { tail -n 1 "$TL_SPEECH_LOG"; }
window() {  # waits for a visible window with this exact title and focuses it
  w=""
  for i in $(seq 1 25); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.2
  done
  [ -n "$w" ] || return 1
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  sleep 0.3
}

press ctrl+s
window "Scheduler" || fail "Ctrl+S opened no Scheduler window"
press alt+a
window "Add Scheduled Event" || fail "Alt+A opened no event window"
dump=$(/usr/bin/python3 "$a11y" "Add Scheduled Event" 2>&1); status=$?
[ $status -eq 0 ] || fail "accessibility problems: $dump"
for name in "Name:" "Action:" "Source:" "File:" "Date:" "Time:" "Repeat:" "Duration:" "Stop:" "Enabled"; do
  echo "$dump" | grep -q ": $name" || fail "no control named $name: $dump"
done
# The pickers read the date and time an hour from now.
echo "$dump" | grep -E "Date:" | grep -qE "[0-9]" || fail "date picker has no readable value: $dump"
echo "$dump" | grep -E "Time:" | grep -qE "[0-9]{1,2}:[0-9]{2}" || fail "time picker has no readable value: $dump"

xdotool type --delay 20 "Morning news"; press Return
window "Add Schedule" || fail "no warning for a missing file"
press Return
window "Add Scheduled Event" || fail "event window closed after the warning"
press alt+f
xdotool type --delay 20 "$work/none.mp3"; press Return
[ "$(last)" = "Schedule added" ] || fail "adding: $(last)"
window "Scheduler" || fail "Scheduler lost after adding"
dump=$(/usr/bin/python3 "$a11y" "Scheduler" 2>&1); status=$?
[ $status -eq 0 ] || fail "accessibility problems: $dump"
echo "$dump" | grep -q "\[On\] Morning news - Play @ .* (Once)" || fail "list line not readable: $dump"

press Return; [ "$(last)" = "Disabled" ] || fail "Enter: $(last)"
press alt+e
window "Edit Scheduled Event" || fail "Alt+E opened no event window"
press Return
[ "$(last)" = "Schedule updated" ] || fail "editing: $(last)"
window "Scheduler" || fail "Scheduler lost after editing"
press Delete; [ "$(last)" = "Schedule removed" ] || fail "Delete: $(last)"
press alt+e; [ "$(last)" = "No schedule selected" ] || fail "Edit with no event: $(last)"

press Escape
[ -z "$(xdotool search --onlyvisible --name '^Scheduler$' 2>/dev/null)" ] || fail "Escape left the window open"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || fail "exit code $?"
pid=""
echo "PASS"
