# Shared set-up of the system benchmarks (bash, sourced, not run):
#   . "$(dirname "$0")/private_pulse.sh"
# Makes $work (removed on exit with every pid in $pids), starts a private
# PulseAudio server with a null sink ($server) that the programs started
# afterwards use, writes a 10-minute 440 Hz tone to $work/tone.mp3 and
# defines `sample PID` (CPU ns and context switches over all threads).

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill -9 "$p" 2>/dev/null; done
  [ -s "$work/stderr.idle" ] && tail -3 "$work/stderr.idle"
  rm -rf "$work"
}
trap cleanup EXIT

# The runtime folder stands apart from the copied program ($work/tunelark):
# the instance lock lives in $XDG_RUNTIME_DIR/tunelark/.
export HOME="$work" XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/pulse" TL_SPEECH_LOG=/dev/null
mkdir -p "$work/run"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L "module-null-sink sink_name=null" -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  >"$work/pulse.log" 2>&1 &
server=$!; pids="$server"
# The programs find the server as on a desktop: the player's output is
# libpulse (SDL only when SDL_AUDIODRIVER is set).
export PULSE_SERVER="unix:$work/native"
unset SDL_AUDIODRIVER
for i in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=600" -ac 2 -b:a 192k "$work/tone.mp3"

sample() {  # pid -> "cpu_ns switches" over all threads
  cpu=0; sw=0
  for t in /proc/$1/task/*; do
    c=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)
    s=$(awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null || echo 0)
    cpu=$((cpu + c)); sw=$((sw + s))
  done
  echo "$cpu $sw"
}
