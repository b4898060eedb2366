#!/bin/sh
# The updater in the running program against a local HTTPS release feed
# whose certificate only this test trusts: the silent start-up check finds
# a new release and asks; Yes opens "Downloading Update", which a screen
# reader can read; Escape cancels it and leaves no partial file. Help >
# Check for Updates asks again; this time the download completes, its
# SHA-256 matches the feed, the program closes, update.sh unpacks the
# archive over the program's folder (settings kept) and starts it again.
# Usage: update_dialog_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
fixtures="$gui_dir/../fixtures"
gui_details() {
  if [ -n "$pid" ] && kill -0 $pid 2>/dev/null; then echo "(program running)"; else echo "(program gone)"; fi
  echo "--- speech:"; cat "$TL_SPEECH_LOG"
  echo "--- stderr (tail):"; tail -n 40 "$work/stderr"
  echo "--- server:"; tail -n 20 "$work/server.err"
  echo "--- folder:"; ls -la "$work" "$dl" 2>&1
}

sh "$fixtures/make_test_ca.sh" "$work/tls" || fail "no test certificates"
mkdir -p "$work/release/data" "$work/srv" "$work/tmp"
export TMPDIR="$work/tmp"
dl="$work/tmp/tunelark-update-$(id -u)"

# The release: a note, default settings (never to replace the user's) and
# 2 MB that do not compress, so the download takes a while when paced.
echo "Tunelark 9.9.9" > "$work/release/NEWS.txt"
printf '[Playback]\nVolume=100\n' > "$work/release/Tunelark.ini"
head -c 2000000 /dev/urandom > "$work/release/data/blob.bin"
tar -czf "$work/srv/tunelark-linux-x86_64.tar.gz" -C "$work/release" NEWS.txt Tunelark.ini data
sum=$(sha256sum "$work/srv/tunelark-linux-x86_64.tar.gz" | cut -d' ' -f1)

python3 "$fixtures/https_server.py" "$work/tls/server.pem" "$work/tls/server.key" "$work/routes.json" \
  >"$work/server.out" 2>"$work/server.err" &
gui_track $!
routes() {  # <feed body> <bytes per second of the download>
  cat > "$work/routes.new" <<JSON
{"/repos/harrowmere/Tunelark/releases": {"body_file": "$work/srv/feed.json"},
 "/dl/tunelark-linux-x86_64.tar.gz": {"body_file": "$work/srv/tunelark-linux-x86_64.tar.gz", "rate": $2}}
JSON
  printf '%s' "$1" > "$work/srv/feed.new" && mv "$work/srv/feed.new" "$work/srv/feed.json"
  mv "$work/routes.new" "$work/routes.json"
}
for i in $(seq 1 50); do grep -q '^PORT' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$work/server.out")
[ -n "$port" ] || fail "the HTTPS server did not start"
feed='[{"tag_name":"v9.9.9","assets":[{"name":"tunelark-linux-x86_64.tar.gz","digest":"sha256:'$sum'","browser_download_url":"https://127.0.0.1:'$port'/dl/tunelark-linux-x86_64.tar.gz"}],"body":"**Version:** 9.9.9"}]'
routes "$feed" 200000
printf '[Update]\nReleaseHost=127.0.0.1:%s\nCaFile=%s\n' "$port" "$work/tls/ca.pem" > "$work/Tunelark.ini"

gui_a11y_bus
gui_start

# The start-up check, three seconds after the window came.
gui_window "Update Available" 20 || fail "the start-up check did not ask"
wait_said "Update available. 9.9.9" || fail "not spoken: $(last)"
dump=$(atspi "Update Available" 2>&1) || fail "the question is not readable: $dump"
press Return
gui_window "Downloading Update" || fail "Yes opened no progress dialog"
for i in $(seq 1 50); do
  dump=$(atspi "Downloading Update" 2>&1); status=$?
  echo "$dump" | grep -q "Downloading: " && break
  sleep 0.2
done
echo "$dump" | grep -q "Downloading: .* MB / 1\.9 MB (" || fail "no progress shown: $dump"
echo "$dump" | grep -q "progress bar: Download progress" || fail "progress bar not named: $dump"
echo "$dump" | grep -q "push button: Cancel" || fail "no Cancel button: $dump"
[ $status -eq 0 ] || fail "accessibility problems: $dump"
press Escape
gui_gone "Downloading Update" || fail "Escape did not end the download"
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null)" ] || fail "cancelling showed an error"
[ ! -e "$dl/Tunelark-update.tar.gz" ] || fail "the partial download was kept"

# Asked from the Help menu; the restarted program will find nothing new.
routes "$feed" 0
gui_focus "$wid"
xdotool key --clearmodifiers alt+h; sleep 0.5; xdotool key u
gui_window "Update Available" || fail "Check for Updates did not ask"
routes '[{"tag_name":"0.6.6","assets":[{"name":"tunelark-linux.tar.gz","browser_download_url":"https://127.0.0.1:1/x.tar.gz"}],"body":""}]' 0
press Return
gui_ended "the accepted update" 20
for i in $(seq 1 100); do [ -e "$work/NEWS.txt" ] && break; sleep 0.2; done
[ "$(cat "$work/NEWS.txt" 2>/dev/null)" = "Tunelark 9.9.9" ] || fail "the update was not unpacked"
wid=$(gui_find '^Tunelark' 60) || fail "the program did not start again"
pid=$(xdotool getwindowpid "$wid") || fail "no process for the restarted window"
grep -q "^ReleaseHost=127.0.0.1:$port" "$work/Tunelark.ini" || fail "the settings were replaced: $(cat "$work/Tunelark.ini")"
cmp -s "$work/data/blob.bin" "$work/release/data/blob.bin" || fail "data not in place"
[ ! -e "$work/update.sh" ] && [ ! -e "$work/update_temp" ] && [ ! -e "$dl/Tunelark-update.tar.gz" ] ||
  fail "the install left files behind"
sleep 4  # the restarted program's own check finds nothing new and says nothing
[ -z "$(xdotool search --onlyvisible --name '^Update Available$' 2>/dev/null)" ] || fail "asked again after updating"
# Not a child of this shell: File > Exit, then its end is watched by id.
gui_focus "$wid"
xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the restarted program did not end on File > Exit"
pid=""
echo "PASS"
