#!/bin/bash
# What our playing stream costs the sound server against the size of the
# buffer it keeps there, side by side with mpv and with pacat at a few
# buffer sizes (a plain PulseAudio client: what a given buffer costs the
# server on this machine). For each: CPU (ms per second) and wakeups per
# second of the client and of the server, and the buffer and sink latency
# the server reports for the stream (together: how long a change rendered
# now takes to be heard; pause, seek and volume act as the mixer renders).
# One private PulseAudio server with a null sink for everyone.
# Usage (needs a display; mpv optional):
#   xvfb-run -a bash bench/system/output_buffer.sh build/tests/tunelark_under_test [seconds]
set -u
player="$1"; secs="${2:-8}"
. "$(dirname "$0")/private_pulse.sh"
ffmpeg -v quiet -f lavfi -i "sine=frequency=440:duration=120" -ac 2 -ar 44100 -f f32le "$work/tone.raw"
cp "$player" "$work/tunelark"

measure() {  # label pid
  sleep 3
  a=$(sample "$2"); b=$(sample "$server"); sleep "$secs"; c=$(sample "$2"); d=$(sample "$server")
  kill -0 "$2" 2>/dev/null || { echo "$1: the program ended"; return; }
  lat=$(pactl list sink-inputs 2>/dev/null | awk '/Buffer Latency/ {b = $3} /Sink Latency/ {s = $3} END {printf "%.1f + %.1f ms", b / 1000, s / 1000}')
  echo "$a $c $b $d $secs" | awk -v l="$1" -v lat="$lat" '{printf "%-22s %7.2f ms/s %6.1f wakeups/s | server %7.2f ms/s %6.1f wakeups/s | heard after %s\n",
    l, ($3-$1)/1e6/$9, ($4-$2)/$9, ($7-$5)/1e6/$9, ($8-$6)/$9, lat}'
}

"$work/tunelark" "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
measure "tunelark" $p; kill -9 $p; wait $p 2>/dev/null

if command -v mpv >/dev/null; then
  mpv --no-config --no-video --ao=pulse "$work/tone.mp3" >/dev/null 2>&1 & p=$!; pids="$pids $p"
  measure "mpv" $p; kill -9 $p; wait $p 2>/dev/null
fi

for ms in 50 100 200; do
  pacat --format=float32le --rate=44100 --channels=2 --latency-msec=$ms "$work/tone.raw" >/dev/null 2>&1 &
  p=$!; pids="$pids $p"
  measure "pacat, ${ms} ms buffer" $p; kill -9 $p; wait $p 2>/dev/null
done
