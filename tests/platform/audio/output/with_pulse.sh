#!/bin/sh
# Runs a command against a private PulseAudio server with one null sink, in
# a temporary runtime folder; the server is stopped afterwards. Exits 77
# (skipped) when PulseAudio is not installed.
# Usage: with_pulse.sh <command> [args...]
set -u
command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1 || { echo "pulseaudio not installed"; exit 77; }
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work" PULSE_RUNTIME_PATH="$work/pulse" HOME="$work" SDL_AUDIODRIVER=pulseaudio
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=base" \
  --log-target=stderr >"$work/pulse.log" 2>&1 &
pa=$!
trap 'kill $pa 2>/dev/null; wait $pa 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start"; tail -5 "$work/pulse.log"; exit 1; }
"$@"
