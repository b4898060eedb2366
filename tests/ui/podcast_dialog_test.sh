#!/bin/sh
# The Podcasts dialog in the running program, with real keys: Ctrl+Shift+P
# opens it, the Search tab's Alt+A adds a feed served on 127.0.0.1, Enter
# on the subscription lists its episodes, Alt+D downloads the selected one
# into the downloads folder. An AT-SPI dump checks that every control is
# named and that the episode list and the description are readable.
# Usage: podcast_dialog_test.sh <tunelark_under_test> <a11y-dump>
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

# The feed server: files of a folder; the feed is written once the port is known.
mkdir -p "$work/site"
head -c 20000 /dev/urandom > "$work/site/ep1.mp3"
python3 - "$work/site" "$work/port" <<'PY' &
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
[ -s "$work/port" ] || fail "feed server did not start"
base="http://127.0.0.1:$(cat "$work/port")"
cat > "$work/site/feed.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Local &amp; Live</title>
<item><title><![CDATA[First: the start]]></title>
<description><![CDATA[<p>Notes of the first episode.</p>]]></description>
<pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate>
<enclosure url="$base/ep1.mp3" type="audio/mpeg" length="20000"/></item>
<item><title>Second</title><description>Plain notes</description>
<enclosure url="$base/ep2.mp3" type="audio/mpeg"/></item>
</channel></rss>
XML
printf '[Downloads]\nPath=%s/downloads\n' "$work" > "$work/Tunelark.ini"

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
wait_said() {  # waits until the last spoken text is $1
  for i in $(seq 1 75); do [ "$(last)" = "$1" ] && return 0; sleep 0.2; done
  return 1
}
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

press ctrl+shift+p
window "Podcasts" || fail "Ctrl+Shift+P opened no Podcasts dialog"
press ctrl+Page_Down  # the Search tab
press alt+a
window "Add Podcast" || fail "Alt+A opened no Add Podcast dialog"
xdotool type --delay 10 "$base/feed.xml"; press Return
wait_said "Podcast added" || fail "adding the feed: $(last)"
window "Podcasts" || fail "dialog lost after adding"

press ctrl+Page_Up  # back to the subscriptions list
press Home
press Return
wait_said "2 episodes" || fail "loading episodes: $(last)"
press alt+d
wait_said "Download complete" || fail "download: $(last)"
cmp -s "$work/site/ep1.mp3" "$work/downloads/First_ the start.mp3" || fail "downloaded file: $(ls -la "$work/downloads")"

dump=$(/usr/bin/python3 "$a11y" "Podcasts" 2>&1); status=$?
echo "$dump" | grep -q "First: the start (5 Mar 2024) - Notes of the first episode." || fail "episode list not readable: $dump"
echo "$dump" | grep -q "text: Description | Notes of the first episode." || fail "description not readable: $dump"
echo "$dump" | grep -q "list: Subscriptions\|table: Subscriptions" || fail "subscriptions list unnamed: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

press Escape
[ -z "$(xdotool search --onlyvisible --name '^Podcasts$' 2>/dev/null)" ] || fail "Escape left the dialog open"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Exit"
wait $pid || fail "exit code $?"
pid=""
echo "PASS"
