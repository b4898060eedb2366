#!/usr/bin/env python3
"""Reactions and first sound at the sink's monitor, side by side.

Run by reactions.sh (which starts the private PulseAudio server, the X
server and the programs' files). For each player and each action, a fresh
start: the sink's monitor is read in 10 ms blocks as they arrive, the key is
sent, and the reaction is the time from the key to the first block whose
level shows the change. Also: the server's CPU and wakeups while playing,
and a station's first sound from start on a local ICY server paced at the
stream's own rate. Medians of the rounds; a table per player, then ratios.

Adding a row: write a function measure_<name>(player) returning seconds
(or a dict of figures) and list it in ROWS.
"""
import json
import math
import os
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

WORK = os.environ["work"]
SERVER_PID = int(os.environ["server"])
TUNELARK = os.path.join(WORK, "tunelark")
ROUNDS = int(os.environ.get("ROUNDS", "3"))
RATE = 44100
BLOCK = 441  # 10 ms; 10 periods of the 1 kHz tone, so the level is steady


class Monitor:
    """The null sink's monitor, read in blocks with their arrival times."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", "null.monitor", "--format=float32le", "--rate=44100", "--channels=2",
             "--latency-msec=5", "--raw"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.blocks = []  # (arrival, rms of the left channel)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda: len(self.blocks) > 5, 10)

    def _read(self):
        size = BLOCK * 8
        buf = b""
        while True:
            data = self.proc.stdout.read(size - len(buf))
            if not data:
                return
            buf += data
            if len(buf) < size:
                continue
            now = time.monotonic()
            left = struct.unpack("<%df" % (BLOCK * 2), buf)[0::2]
            rms = math.sqrt(sum(v * v for v in left) / BLOCK)
            with self.lock:
                self.blocks.append((now, rms))
            buf = b""

    def wait(self, cond, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            with self.lock:
                if cond():
                    return True
            time.sleep(0.005)
        return False

    def level(self, seconds=0.2):
        with self.lock:
            tail = [r for _, r in self.blocks[-int(seconds * 100):]]
        return statistics.median(tail) if tail else 0.0

    def first_after(self, t, test, limit=5):
        """Arrival of the first block after t that passes test, less one block."""
        found = []

        def cond():
            for at, r in self.blocks:
                if at > t and test(r):
                    found.append(at)
                    return True
            return False
        if not self.wait(cond, limit):
            return None
        return max(0.0, found[0] - BLOCK / RATE - t)

    def sound_after(self, t, limit=20):
        return self.first_after(t, lambda r: r > 0.01, limit)

    def close(self):
        self.proc.kill()
        self.proc.wait()


def db(x):
    return 20 * math.log10(max(x, 1e-9))


class Tunelark:
    name = "tunelark"

    def start(self, *files):
        env = dict(os.environ)
        env.pop("SDL_AUDIODRIVER", None)
        self.proc = subprocess.Popen([TUNELARK, *files], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.window = None
        for _ in range(2000):
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tunelark"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                self.window = out[0]
                break
            time.sleep(0.01)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], capture_output=True)

    KEYS = {"volume": "ctrl+Down", "pause": "space", "seek": "Right", "next": "b"}

    def key(self, action):
        subprocess.Popen(["xdotool", "key", "--clearmodifiers", self.KEYS[action]])
        return time.monotonic()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Mpv:
    name = "mpv"
    KEYS = {"volume": "9", "pause": "SPACE", "seek": "RIGHT", "next": ">"}

    def start(self, *files):
        self.sock = os.path.join(WORK, "mpv.sock")
        self.proc = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=pulse", "--idle=no",
                                      "--input-ipc-server=" + self.sock, *files],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(self.sock):
                break
            time.sleep(0.01)
        self.conn = socket.socket(socket.AF_UNIX)
        for _ in range(200):
            try:
                self.conn.connect(self.sock)
                break
            except OSError:
                time.sleep(0.01)

    def key(self, action):
        msg = json.dumps({"command": ["keypress", self.KEYS[action]]}) + "\n"
        t = time.monotonic()
        self.conn.sendall(msg.encode())
        return t

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        try:
            os.unlink(self.sock)
        except OSError:
            pass


def cpu_and_switches(pid):
    cpu = sw = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            cpu += int(open("/proc/%d/task/%s/schedstat" % (pid, t)).read().split()[0])
            for line in open("/proc/%d/task/%s/status" % (pid, t)):
                if "ctxt_switches" in line:
                    sw += int(line.split()[1])
        except OSError:
            pass
    return cpu, sw


def measure_server(player, mon):
    player.start(os.path.join(WORK, "loud.mp3"))
    mon.sound_after(time.monotonic() - 1)
    time.sleep(2)
    a = cpu_and_switches(SERVER_PID)
    time.sleep(6)
    b = cpu_and_switches(SERVER_PID)
    player.stop()
    return {"server ms/s": (b[0] - a[0]) / 1e6 / 6, "server wakeups/s": (b[1] - a[1]) / 6}


def reaction(action, files, test_of):
    def run(player, mon):
        player.start(*files)
        if mon.sound_after(time.monotonic() - 1) is None:
            player.stop()
            return None
        time.sleep(1.0)
        before = mon.level()
        t = player.key(action)
        r = mon.first_after(t, test_of(before))
        time.sleep(0.3)
        player.stop()
        time.sleep(0.3)
        return r
    return run


def quieter(by_db):
    return lambda before: (lambda r: db(r) < db(before) - by_db)


def measure_station(player, mon):
    url = os.environ.get("ICY_URL")
    if not url:
        return None
    t = time.monotonic()
    player.start(url)
    r = mon.sound_after(t, 20)
    player.stop()
    time.sleep(0.3)
    return r


LOUD = os.path.join(WORK, "loud.mp3")
SEEK = os.path.join(WORK, "seek.mp3")
QUIET = os.path.join(WORK, "quiet.mp3")
ROWS = [
    ("server", measure_server),
    ("volume key -> change heard", reaction("volume", [LOUD], quieter(0.15))),
    ("pause key -> silence", reaction("pause", [LOUD], lambda b: (lambda r: r < 0.01 * b))),
    ("seek key -> new audio", reaction("seek", [SEEK], quieter(10))),
    ("next key -> next track", reaction("next", [LOUD, QUIET], quieter(10))),
    ("station -> first sound (local ICY)", measure_station),
]


def main():
    players = [Tunelark()] + ([Mpv()] if subprocess.run(["which", "mpv"], capture_output=True).returncode == 0 else [])
    results = {p.name: {} for p in players}
    for label, fn in ROWS:
        for _ in range(ROUNDS):
            for p in players:  # interleaved rounds
                mon = Monitor()
                try:
                    r = fn(p, mon)
                finally:
                    mon.close()
                if r is None:
                    continue
                if isinstance(r, dict):
                    for k, v in r.items():
                        results[p.name].setdefault(k, []).append(v)
                else:
                    results[p.name].setdefault(label, []).append(r * 1000.0)
    keys = []
    for p in players:
        for k in results[p.name]:
            if k not in keys:
                keys.append(k)
    head = "%-36s" % "figure" + "".join("%14s" % p.name for p in players) + ("%10s" % "ratio" if len(players) > 1 else "")
    print(head)
    for k in keys:
        vals = [statistics.median(results[p.name][k]) if results[p.name].get(k) else float("nan") for p in players]
        unit = "" if "server" in k else " ms"
        line = "%-36s" % (k + unit) + "".join("%14.1f" % v for v in vals)
        if len(vals) > 1 and vals[1] > 0:
            line += "%10.2f" % (vals[0] / vals[1])
        print(line)


if __name__ == "__main__":
    main()
