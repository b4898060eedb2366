#!/bin/sh
# The YouTube window in the running program, with real keys: Ctrl+Y opens
# it, a search runs through a stand-in yt-dlp (a script printing the JSON
# lines the real one writes), Enter on a result plays the audio URL the
# stand-in gives, served by a small HTTP server on 127.0.0.1. The main
# window stays usable meanwhile; a second Ctrl+Y only raises the window.
# An AT-SPI dump checks that every control is named.
# Usage: youtube_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"

mkdir -p "$work/media"
gui_tone "$work/media/audio.wav" 20 440 -ac 1 -ar 22050
gui_http_dir "$work/media"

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

gui_start

press ctrl+y
gui_window "YouTube" || fail "Ctrl+Y opened no YouTube window"
xdotool type --delay 20 'tune -x "q"'; press Return
wait_said "2 results" || fail "search gave no results"
grep -qx 'ytsearch25:tune -x "q"' "$work/yt-dlp.args" || fail "query not passed as one argument: $(cat "$work/yt-dlp.args")"

dump=$(atspi "YouTube" 2>&1); status=$?
echo "$dump" | grep -q "Café Tune - Chan \[2:05\]" || fail "first result not readable: $dump"
echo "$dump" | grep -qF 'Second "Tune" - Up [3:05]' || fail "second result not readable: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"

# The search moved the focus to the results, on the first row.
press Down
press Return
wait_said "Playing" || fail "Enter on a result did not play"
grep -qx "https://www.youtube.com/watch?v=vid2" "$work/yt-dlp.args" || fail "wrong video resolved"

# The main window works beside the open YouTube window; Ctrl+Y there only
# brings the window back, results kept.
gui_focus "$wid"
press ctrl+y
gui_window "YouTube" || fail "second Ctrl+Y lost the window"
[ "$(xdotool search --onlyvisible --name '^YouTube$' | wc -l)" -eq 1 ] || fail "a second YouTube window opened"
dump=$(atspi "YouTube" 2>&1)
echo "$dump" | grep -q "Café Tune" || fail "results lost on raising: $dump"

press Escape
gui_gone YouTube || fail "Escape left the window open"
gui_exit
echo "PASS"
