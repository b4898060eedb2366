#!/bin/sh
# The Internet Radio dialog in the running program, with real keys: Ctrl+R
# opens it, Alt+A adds favourites through the station dialog, Ctrl+Down
# moves one, Delete removes one, the Search tab searches a local stand-in
# directory (a small HTTP server on 127.0.0.1) and Ctrl+C copies a result.
# An AT-SPI dump checks that every control is named and the results are
# readable. Usage: radio_dialog_test.sh <tunelark_under_test> <a11y-check>
set -u
bin="$1"
a11y="$2"
work=$(mktemp -d)
cp "$bin" "$work/tunelark"
mkdir -m 700 "$work/run"
export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
: > "$TL_SPEECH_LOG"
pid=""; spid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$spid" ] && kill "$spid" 2>/dev/null && wait "$spid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- speech:"; cat "$TL_SPEECH_LOG"; echo "--- stderr (tail):"; tail -n 40 "$work/stderr"; exit 1; }

# The stand-in directory: Radio Browser's JSON paths as files.
mkdir -p "$work/dir/json/stations"
printf '%s' '[{"name":"Jazz One","url":"http://127.0.0.1:9/one.mp3","url_resolved":"","country":"Germany","bitrate":128},{"name":"Jazz \"Two\"","url":"http://127.0.0.1:9/two.mp3","country":"","bitrate":0}]' > "$work/dir/json/stations/search"
printf '%s' '[{"name":"Germany","stationcount":3},{"name":"France","stationcount":2}]' > "$work/dir/json/countries"
python3 - "$work/dir" "$work/port" <<'PY' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
spid=$!
for i in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "stand-in directory did not start"
printf '[Radio]\nRadioBrowserHost=http://127.0.0.1:%s\n' "$(cat "$work/port")" > "$work/Tunelark.ini"

"$work/tunelark" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 300); do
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
  for i in $(seq 1 50); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.2
  done
  [ -n "$w" ] || return 1
  # No window manager runs under Xvfb: give the window the focus it would get.
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  sleep 0.3
}
add_station() {
  press alt+a
  window "Add Radio Station" || fail "Alt+A opened no station dialog"
  xdotool type --delay 20 "$1"; press Tab
  xdotool type --delay 20 "$2"; press Return
  [ "$(last)" = "Station added" ] || fail "adding $1: $(last)"
  window "Internet Radio" || fail "dialog lost after adding"
}

press ctrl+r
window "Internet Radio" || fail "Ctrl+R opened no Internet Radio dialog"
add_station "Alpha" "http://127.0.0.1:9/a.mp3"
add_station "Beta" "http://127.0.0.1:9/b.mp3"
# The focus came back to the favourites list.
press Home
press ctrl+Down; [ "$(last)" = "Alpha moved below Beta" ] || fail "ctrl+Down: $(last)"
press Delete;    [ "$(last)" = "Station removed" ] || fail "Delete: $(last)"

press ctrl+Page_Down  # the Search tab, focus in the search text
xdotool type --delay 20 "jazz"; press Return
for i in $(seq 1 50); do case "$(last)" in Found*) break;; esac; sleep 0.2; done
[ "$(last)" = "Found 2 stations" ] || fail "search: $(last)"
press ctrl+c; [ "$(last)" = "URL copied" ] || fail "ctrl+c on a result: $(last)"

dump=$(/usr/bin/python3 "$a11y" "Internet Radio" 2>&1); status=$?
echo "$dump" | grep -q "Jazz One (Germany) \[128k\]" || fail "result list not readable: $dump"
# Directory values are shown as the directory wrote them (escapes kept).
echo "$dump" | grep -qF 'Jazz \"Two\"' || fail "second result not readable: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

press Escape
[ -z "$(xdotool search --onlyvisible --name '^Internet Radio$' 2>/dev/null)" ] || fail "Escape left the dialog open"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || fail "exit code $?"
pid=""
echo "PASS"
