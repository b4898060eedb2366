#!/bin/bash
# Reactions heard at the sound server, side by side with mpv on libpulse
# (reactions.py): the server's CPU and wakeups while playing; volume,
# pause, seek and next-track keys from the key press to the changed audio
# at the sink's monitor; a station's first sound on a local ICY server
# paced at the stream's rate. One private PulseAudio server for everyone.
# Usage (needs a display; mpv optional):
#   xvfb-run -a bash bench/system/reactions.sh build/tests/tunelark_under_test [rounds]
set -u
player="$1"; export ROUNDS="${2:-3}"
. "$(dirname "$0")/private_pulse.sh"
cp "$player" "$work/tunelark"
export work server
# 1 kHz: a 10 ms block holds whole periods, so its level is steady.
ffmpeg -v quiet -f lavfi -i "sine=frequency=1000:duration=60" -af volume=-6dB -ac 2 -ar 44100 -b:a 192k "$work/loud.mp3"
ffmpeg -v quiet -f lavfi -i "sine=frequency=1000:duration=60" -af volume=-26dB -ac 2 -ar 44100 -b:a 192k "$work/quiet.mp3"
# Loud for 1.6 s, then quiet: a seek forward lands in the quiet part.
ffmpeg -v quiet -f lavfi -i "sine=frequency=1000:duration=60" \
  -af "volume=volume='if(lt(t,1.6),0.5,0.05)':eval=frame" -ac 2 -ar 44100 -b:a 192k "$work/seek.mp3"

# A local ICY station sending loud.mp3 at its own rate (no burst).
python3 - "$work/loud.mp3" >"$work/icy.port" 2>/dev/null <<'PY' &
import socket, sys, threading, time
data = open(sys.argv[1], "rb").read()
rate = 192000 // 8
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0)); srv.listen(8)
print(srv.getsockname()[1], flush=True)
def serve(c):
    try:
        c.recv(4096)
        c.sendall(b"ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-name: Bench\r\nicy-br: 192\r\n\r\n")
        start = time.monotonic(); sent = 0
        while sent < len(data):
            due = int((time.monotonic() - start) * rate) + 4096
            if due > sent:
                c.sendall(data[sent:due]); sent = due
            time.sleep(0.02)
    except OSError:
        pass
    c.close()
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
pids="$pids $!"
for i in $(seq 1 50); do [ -s "$work/icy.port" ] && break; sleep 0.1; done
export ICY_URL="http://127.0.0.1:$(cat "$work/icy.port")/stream"
python3 "$(dirname "$0")/reactions.py"
