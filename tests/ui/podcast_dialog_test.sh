#!/bin/sh
# The Podcasts dialog in the running program, with real keys: Ctrl+Shift+P
# opens it, the Search tab's Alt+A adds a feed served on 127.0.0.1, Enter
# on the subscription lists its episodes, Alt+D downloads the selected one
# into the downloads folder. An AT-SPI dump checks that every control is
# named and that the episode list and the description are readable.
# Usage: podcast_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

# The feed server: files of a folder; the feed is written once the port is known.
mkdir -p "$work/site"
head -c 20000 /dev/urandom > "$work/site/ep1.mp3"
gui_http_dir "$work/site"
base="http://127.0.0.1:$port"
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

gui_start

press ctrl+shift+p
gui_window "Podcasts" || fail "Ctrl+Shift+P opened no Podcasts dialog"
press ctrl+Page_Down  # the Search tab
press alt+a
gui_window "Add Podcast" || fail "Alt+A opened no Add Podcast dialog"
xdotool type --delay 10 "$base/feed.xml"; press Return
wait_said "Podcast added" 15 || fail "adding the feed: $(last)"
gui_window "Podcasts" || fail "dialog lost after adding"

press ctrl+Page_Up  # back to the subscriptions list
press Home
press Return
wait_said "2 episodes" 15 || fail "loading episodes: $(last)"
press alt+d
wait_said "Download complete" 15 || fail "download: $(last)"
cmp -s "$work/site/ep1.mp3" "$work/downloads/First_ the start.mp3" || fail "downloaded file: $(ls -la "$work/downloads")"

dump=$(atspi "Podcasts" 2>&1); status=$?
echo "$dump" | grep -q "First: the start (5 Mar 2024) - Notes of the first episode." || fail "episode list not readable: $dump"
echo "$dump" | grep -q "text: Description | Notes of the first episode." || fail "description not readable: $dump"
echo "$dump" | grep -q "list: Subscriptions\|table: Subscriptions" || fail "subscriptions list unnamed: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

press Escape
gui_gone "Podcasts" || fail "Escape left the dialog open"
gui_exit
echo "PASS"
