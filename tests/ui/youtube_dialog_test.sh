#!/bin/sh
# The YouTube window in the running program, with real keys: Ctrl+Y opens
# it, a search runs through a stand-in yt-dlp (a script printing the JSON
# lines the real one writes), Enter on a result plays the audio URL the
# stand-in gives, served by a small HTTP server on 127.0.0.1. The main
# window stays usable meanwhile; a second Ctrl+Y only raises the window.
# An AT-SPI dump checks that every control is named.
# Usage: youtube_dialog_test.sh <tunelark_under_test> <a11y-dump>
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

mkdir -p "$work/media"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -ar 22050 "$work/media/audio.wav" ||
  fail "no audio fixture"
python3 - "$work/media" "$work/port" <<'PY' &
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
[ -s "$work/port" ] || fail "media server did not start"
port=$(cat "$work/port")

# The stand-in yt-dlp: a search prints two entries after a warning, a
# stream look-up the local audio URL.
cat > "$work/yt-dlp" <<SH
#!/bin/sh
printf '%s\n' "\$@" >> "$work/yt-dlp.args"
case "\$*" in
  *--get-url*) echo "http://127.0.0.1:$port/audio.wav" ;;
  *ytsearch25:*)
    echo 'WARNING: [youtube] a warning line'
    echo '{"_type": "url", "id": "vid1", "title": "Caf\u00e9 Tune", "channel": "Chan", "duration": 125.0}'
    echo '{"_type": "url", "id": "vid2", "title": "Second \"Tune\"", "uploader": "Up", "duration_string": "3:05"}' ;;
esac
SH
chmod +x "$work/yt-dlp"
printf '[YouTube]\nYtdlpPath=%s\n' "$work/yt-dlp" > "$work/Tunelark.ini"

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
said() { grep -qx "$1" "$TL_SPEECH_LOG"; }
wait_said() { for i in $(seq 1 50); do said "$1" && return 0; sleep 0.2; done; return 1; }
window() {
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

press ctrl+y
window "YouTube" || fail "Ctrl+Y opened no YouTube window"
xdotool type --delay 20 'tune -x "q"'; press Return
wait_said "2 results" || fail "search gave no results"
grep -qx 'ytsearch25:tune -x "q"' "$work/yt-dlp.args" || fail "query not passed as one argument: $(cat "$work/yt-dlp.args")"

dump=$(/usr/bin/python3 "$a11y" "YouTube" 2>&1); status=$?
echo "$dump" | grep -q "Café Tune - Chan \[2:05\]" || fail "first result not readable: $dump"
echo "$dump" | grep -qF 'Second "Tune" - Up [3:05]' || fail "second result not readable: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

press Tab  # the results list
press Down
press Return
wait_said "Playing" || fail "Enter on a result did not play"
grep -qx "https://www.youtube.com/watch?v=vid2" "$work/yt-dlp.args" || fail "wrong video resolved"

# The main window works beside the open YouTube window; Ctrl+Y there only
# brings the window back, results kept.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3
press ctrl+y
window "YouTube" || fail "second Ctrl+Y lost the window"
[ "$(xdotool search --onlyvisible --name '^YouTube$' | wc -l)" -eq 1 ] || fail "a second YouTube window opened"
dump=$(/usr/bin/python3 "$a11y" "YouTube" 2>&1)
echo "$dump" | grep -q "Café Tune" || fail "results lost on raising: $dump"

press Escape
[ -z "$(xdotool search --onlyvisible --name '^YouTube$' 2>/dev/null)" ] || fail "Escape left the window open"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || fail "exit code $?"
pid=""
echo "PASS"
