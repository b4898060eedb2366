#!/bin/bash
# The running program side by side with mpv and an empty wx window, each
# against one private PulseAudio server with a null sink:
#   - CPU (ms per second) and wakeups (context switches per second) of the
#     program and of the sound server: idle (nothing loaded), paused, playing
#   - start to window (ms), and close (ms from the close key to exit)
# Usage (needs a display; mpv optional):
#   xvfb-run -a bash bench/system/idle_cost.sh build/tests/tunelark_under_test build/bench/empty_window [seconds]
set -u
player="$1"; empty="$2"; secs="${3:-10}"
. "$(dirname "$0")/private_pulse.sh"
cp "$player" "$work/tunelark"

measure() {  # label pid
  a=$(sample "$2"); b=$(sample "$server"); sleep "$secs"; c=$(sample "$2"); d=$(sample "$server")
  kill -0 "$2" 2>/dev/null || { echo "$1: the program ended"; return; }
  echo "$a $c $b $d $secs" | awk -v l="$1" '{printf "%-26s %8.2f ms/s %7.1f wakeups/s | server %7.2f ms/s %7.1f wakeups/s\n",
    l, ($3-$1)/1e6/$9, ($4-$2)/$9, ($7-$5)/1e6/$9, ($8-$6)/$9}'
}
window_of() {  # title regex -> window id (waits up to 20 s)
  for i in $(seq 1 2000); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.01
  done
}
now_ms() { date +%s%3N; }

echo "== idle, paused, playing (${secs} s each)"
"$work/tunelark" >/dev/null 2>"$work/stderr.idle" & p=$!; pids="$pids $p"
w=$(window_of '^Tunelark'); sleep 6; measure "tunelark idle" $p
kill -9 $p; wait $p 2>/dev/null
"$work/tunelark" "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
w=$(window_of '^Tunelark'); sleep 2; measure "tunelark playing" $p
xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key --clearmodifiers space; sleep 4
measure "tunelark paused" $p
kill -9 $p; wait $p 2>/dev/null

# Close while playing, median of 5 (a loaded machine scatters single runs).
closes=()
for run in 1 2 3 4 5; do
  "$work/tunelark" "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
  w=$(window_of '^Tunelark'); sleep 2
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers alt+f; sleep 0.3; t0=$(now_ms); xdotool key x
  for i in $(seq 1 2000); do kill -0 $p 2>/dev/null || break; sleep 0.005; done; t1=$(now_ms); kill -9 $p 2>/dev/null
  wait $p 2>/dev/null
  closes+=($((t1 - t0)))
done
printf '%s\n' "${closes[@]}" | sort -n | sed -n 3p | awk '{printf "%-26s %6d ms (median of 5)\n", "tunelark close (playing)", $1}'

"$empty" >/dev/null 2>&1 & p=$!; pids="$pids $p"
window_of '^Empty window$' >/dev/null; sleep 2; measure "empty wx window idle" $p
kill -9 $p; wait $p 2>/dev/null

if command -v mpv >/dev/null; then
  mpv --no-config --idle --ao=pulse >/dev/null 2>&1 & p=$!; pids="$pids $p"
  sleep 3; measure "mpv idle" $p; kill -9 $p; wait $p 2>/dev/null
  mpv --no-config --no-video --ao=pulse "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
  sleep 3; measure "mpv playing" $p; kill -9 $p; wait $p 2>/dev/null
  mpv --no-config --no-video --ao=pulse --pause "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
  sleep 3; measure "mpv paused" $p; kill -9 $p; wait $p 2>/dev/null
fi

echo "== start to window (median of 5)"
startup() {  # label title command...
  local label=$1 title=$2 times=()
  shift 2
  for i in 1 2 3 4 5; do
    t0=$(now_ms); "$@" >/dev/null 2>&1 & p=$!
    window_of "$title" >/dev/null; t1=$(now_ms)
    kill -9 $p; wait $p 2>/dev/null
    times+=($((t1 - t0)))
    sleep 0.5
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk -v l="$label" '{printf "%-26s %6d ms\n", l, $1}'
}
startup "tunelark" '^Tunelark' "$work/tunelark"
startup "empty wx window" '^Empty window$' "$empty"
