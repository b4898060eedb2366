# Shared set-up of the GUI test scripts (POSIX sh, sourced, not run).
#
#   . "$(dirname "$0")/gui_common.sh"
#   gui_setup "$1"                   # $work with a copy of the program, private runtime
#                                    # folder, speech log, cleanup on exit
#   gui_tone "$work/tone.wav" 30     # a 440 Hz stereo WAV of 30 s
#   gui_start "$work/tone.wav"       # starts it, waits for the main window ($wid), focuses it
#   press h; [ "$(last)" = "Shuffle on" ] || fail "h: $(last)"
#   press ctrl+p; gui_window "Playlist Manager" || fail "no Playlist Manager"
#   atspi "Playlist Manager" || fail "..."   # tests/ui/atspi_check.py (see its usage)
#   gui_exit                         # File > Exit; fails unless the program ends with code 0
#   echo PASS
#
# The program runs as $work/tunelark with its settings beside it
# ($work/Tunelark.ini), its stderr in $work/stderr and what it speaks in
# $TL_SPEECH_LOG, one line a sentence. `pid` holds the program (or several,
# space separated) and `wid` its main window. Anything else started in the
# background is handed to gui_track; cleanup ends all of it. A script may
# define gui_details again to show other things when it fails.

gui_dir=$(dirname "$0")

gui_setup() {  # <program>
  set -u
  work=$(mktemp -d)
  pid=""
  wid=""
  gui_helpers=""
  gui_bus=""
  trap gui_cleanup EXIT
  trap 'exit 1' HUP INT TERM
  cp "$1" "$work/tunelark" || { echo "FAIL: no program at $1"; exit 1; }
  # The runtime folder lives apart from the copy: "$XDG_RUNTIME_DIR/tunelark"
  # is the instance folder, and the file $work/tunelark in its place would send
  # the program to the shared fallback folder (and to another test's program).
  mkdir -m 700 "$work/run"
  export TL_SPEECH_LOG="$work/speech.log" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
  : > "$TL_SPEECH_LOG"
}

# Ends one process: TERM, up to 5 s to go, then KILL.
gui_stop() {  # <pid>
  kill "$1" 2>/dev/null || return 0
  for i in $(seq 1 25); do kill -0 "$1" 2>/dev/null || break; sleep 0.2; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

gui_cleanup() {
  for p in $pid $gui_helpers; do gui_stop "$p"; done
  [ -n "$gui_bus" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$work"
}

gui_track() { gui_helpers="$gui_helpers $1"; }  # <pid> to end on exit

gui_details() {
  if [ -n "$pid" ] && kill -0 $pid 2>/dev/null; then echo "(program running)"; else echo "(program gone)"; fi
  echo "--- speech (tail):"; tail -n 30 "$TL_SPEECH_LOG" 2>/dev/null
  echo "--- stderr (tail):"; tail -n 40 "$work"/stderr* 2>/dev/null
}

fail() { echo "FAIL: $*"; gui_details; exit 1; }

# A session bus of the test's own (for scripts not run under dbus-run-session)
# and private config and data folders.
gui_session_bus() {
  eval "$(dbus-launch --sh-syntax)"
  gui_bus=1
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
}

# The accessibility bus, started now rather than on the program's first call.
gui_a11y_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  gui_track $!
  sleep 1
}

# A sine tone as WAV; further arguments are ffmpeg output options.
gui_tone() {  # <file> [seconds=30] [hertz=440] [ffmpeg options...]
  gui_file="$1" gui_seconds="${2:-30}" gui_hertz="${3:-440}"
  if [ $# -gt 3 ]; then shift 3; else set --; fi
  ffmpeg -v quiet -f lavfi -i "sine=frequency=$gui_hertz:duration=$gui_seconds" -ac 2 "$@" -f wav "$gui_file" ||
    fail "ffmpeg could not make $gui_file"
}

# Serves a folder over HTTP on 127.0.0.1; sets `port`.
gui_http_dir() {  # <folder>
  rm -f "$work/http.port"
  python3 - "$1" "$work/http.port" <<'PY' &
import functools, http.server, os, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
PY
  gui_track $!
  for i in $(seq 1 50); do [ -s "$work/http.port" ] && break; sleep 0.1; done
  [ -s "$work/http.port" ] || fail "the HTTP server for $1 did not start"
  port=$(cat "$work/http.port")
}

# Starts the program in the background with these arguments.
gui_launch() { gui_quiet_updates; gui_display; "$work/tunelark" "$@" 2>"$work/stderr" & pid=$!; }

# Waits until the X server answers (up to 10 s): a program started before
# that ends at once without a display connection.
gui_display() {
  for i in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "(the X server $DISPLAY does not answer)"
}

# The release check at start-up stays off unless a script sets up its own
# release host: tests never ask the real one.
gui_quiet_updates() {
  gui_ini="$work/Tunelark.ini"
  if [ -f "$gui_ini" ] && grep -q '^\(CheckForUpdates\|ReleaseHost\)=' "$gui_ini"; then return 0; fi
  if [ -f "$gui_ini" ] && grep -q '^\[Playback\]' "$gui_ini"; then
    sed -i '/^\[Playback\]/a CheckForUpdates=0' "$gui_ini"
  else
    printf '[Playback]\nCheckForUpdates=0\n' >> "$gui_ini"
  fi
}

# The first visible window whose title matches the pattern, waiting for it.
gui_find() {  # <title pattern> [seconds=10]; prints the window id
  for i in $(seq 1 $((${2:-10} * 5))); do
    gui_w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$gui_w" ] && { echo "$gui_w"; return 0; }
    sleep 0.2
  done
  return 1
}

# No window manager runs under Xvfb: give a window the focus it would get.
gui_focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; sleep 0.3; }

# Waits for the main window (a loaded machine may take long), sets `wid`, focuses it.
gui_main_window() {
  gui_wait_main_window || fail "no main window"
  sleep 0.2
  gui_focus "$wid"
}

# Sets `wid` once the main window shows (up to 60 s); false as soon as the
# program has ended without one.
gui_wait_main_window() {
  for i in $(seq 1 300); do
    wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -1)
    [ -n "$wid" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# The toolkit of a program that ended without a window could not reach the
# X server (seen now and then on a loaded machine, though the server
# answered just before).
gui_missed_display() {
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  ! kill -0 "$pid" 2>/dev/null && grep -q "display connection\|cannot open display" "$work/stderr" 2>/dev/null
}

# Starts the program and waits for its main window; a start that missed the
# X server is tried once more, and said so.
gui_start() {
  gui_launch "$@"
  if ! gui_wait_main_window && gui_missed_display; then
    echo "(the program reached no X display: started once more)"
    cp "$work/stderr" "$work/stderr.missed"
    gui_launch "$@"
  fi
  gui_main_window
}

# Waits for the window with exactly this caption and focuses it; sets `win`.
gui_window() {  # <caption> [seconds=10]
  win=$(gui_find "^$1\$" "${2:-10}") || return 1
  gui_focus "$win"
}

# True once no window with this caption shows (waits up to 2 s).
gui_gone() {  # <caption>
  for i in $(seq 1 10); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}

press() {  # <key>... each pressed alone, with a pause after it
  for gui_k in "$@"; do xdotool key --clearmodifiers "$gui_k"; sleep "${GUI_KEY_PAUSE:-0.4}"; done
}
last() { tail -n 1 "$TL_SPEECH_LOG"; }
said() { grep -qxF "$1" "$TL_SPEECH_LOG"; }
wait_said() {  # <sentence> [seconds=10]
  for i in $(seq 1 $((${2:-10} * 5))); do said "$1" && return 0; sleep 0.2; done
  return 1
}

atspi() { /usr/bin/python3 "$gui_dir/atspi_check.py" "$@"; }

# Waits for the program to end; fails unless it ends with code 0.
gui_ended() {  # <what ended it> [seconds=10]
  for i in $(seq 1 $((${2:-10} * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running after $1"
  wait "$pid"; gui_rc=$?
  pid=""
  [ $gui_rc -eq 0 ] || fail "exit code $gui_rc after $1"
}

# File > Exit from the main window.
gui_exit() {
  gui_focus "$wid"
  xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
  gui_ended "File > Exit"
}
