#!/bin/sh
# The Internet Radio dialog in the running program, with real keys: Ctrl+R
# opens it, Alt+A adds favourites through the station dialog, Ctrl+Down
# moves one, Delete removes one, Alt+E exports them (asking before the
# added extension replaces a file), the Search tab searches a local stand-in
# directory (a small HTTP server on 127.0.0.1) and Ctrl+C copies a result.
# An AT-SPI dump checks that every control is named and the results are
# readable. Usage: radio_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

# The stand-in directory: Radio Browser's JSON paths as files.
mkdir -p "$work/dir/json/stations"
printf '%s' '[{"name":"Jazz One","url":"http://127.0.0.1:9/one.mp3","url_resolved":"","country":"Germany","bitrate":128},{"name":"Jazz \"Two\"","url":"http://127.0.0.1:9/two.mp3","country":"","bitrate":0}]' > "$work/dir/json/stations/search"
printf '%s' '[{"name":"Germany","stationcount":3},{"name":"France","stationcount":2}]' > "$work/dir/json/countries"
gui_http_dir "$work/dir"
printf '[Radio]\nRadioBrowserHost=http://127.0.0.1:%s\n' "$port" > "$work/Tunelark.ini"

gui_start

add_station() {
  press alt+a
  gui_window "Add Radio Station" || fail "Alt+A opened no station dialog"
  xdotool type --delay 20 "$1"; press Tab
  xdotool type --delay 20 "$2"; press Return
  [ "$(last)" = "Station added" ] || fail "adding $1: $(last)"
  gui_window "Internet Radio" || fail "dialog lost after adding"
}

press ctrl+r
gui_window "Internet Radio" || fail "Ctrl+R opened no Internet Radio dialog"
add_station "Alpha" "http://127.0.0.1:9/a.mp3"
add_station "Beta" "http://127.0.0.1:9/b.mp3"
# The focus came back to the favourites list.
press Home
press ctrl+Down; [ "$(last)" = "Alpha moved below Beta" ] || fail "ctrl+Down: $(last)"
press Delete;    [ "$(last)" = "Station removed" ] || fail "Delete: $(last)"

# Export: a name typed without the extension that names an existing file
# once ".m3u" is added is not replaced unasked; "No" chooses again.
printf 'kept\n' > "$work/favs.m3u"
export_to() {  # <path typed in the save dialog>
  press alt+e
  gui_window "Export Favorites" || fail "Alt+E opened no save dialog"
  press ctrl+a
  xdotool type --delay 20 "$1"; sleep 1  # the chooser completes what is typed
  press Return
}
export_to "$work/favs"
gui_window "Confirm Save As" || fail "no question before replacing favs.m3u"
press Escape
gui_window "Export Favorites" || fail "the save dialog did not come back after No"
press Escape
gui_window "Internet Radio" || fail "dialog lost after the save dialog"
[ "$(cat "$work/favs.m3u")" = "kept" ] || fail "favs.m3u was replaced unasked"
export_to "$work/new"
wait_said "Exported 1 stations" || fail "export: $(last)"
grep -q "http://127.0.0.1:9/" "$work/new.m3u" || fail "nothing exported to new.m3u"
gui_window "Internet Radio" || fail "dialog lost after exporting"

press ctrl+Page_Down  # the Search tab, focus in the search text
xdotool type --delay 20 "jazz"; press Return
for i in $(seq 1 50); do case "$(last)" in Found*) break;; esac; sleep 0.2; done
[ "$(last)" = "Found 2 stations" ] || fail "search: $(last)"
press ctrl+c; [ "$(last)" = "URL copied" ] || fail "ctrl+c on a result: $(last)"

dump=$(atspi "Internet Radio" 2>&1); status=$?
echo "$dump" | grep -q "Jazz One (Germany) \[128k\]" || fail "result list not readable: $dump"
# JSON string escapes in directory values are decoded.
echo "$dump" | grep -qF 'Jazz "Two"' || fail "second result not readable: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

press Escape
gui_gone "Internet Radio" || fail "Escape left the dialog open"
gui_exit
echo "PASS"
