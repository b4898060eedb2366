#!/bin/bash
# The Playlist Manager's list operations as a screen reader user meets them:
# the list box benchmark run twice, once with no accessibility bus and once
# on a private one with a listener for selection changes (as a screen
# reader registers), counting the events the program sends.
# Usage (needs xvfb-run, dbus-run-session, at-spi2-core, python3-gi):
#   bash bench/playlist/listbox_with_reader.sh build/playlist_listbox_bench
set -u
bench="$(realpath "$1")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== no accessibility bus"
NO_AT_BRIDGE=1 xvfb-run -a "$bench" 2>/dev/null

cat >"$work/listen.py" <<'PY'
import gi, sys
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib
count = [0]
listener = Atspi.EventListener.new(lambda e: count.__setitem__(0, count[0] + 1))
listener.register('object:selection-changed')
def report():
    with open(sys.argv[1], 'w') as f:
        f.write(str(count[0]))
    return True
GLib.timeout_add(500, report)
Atspi.event_main()
PY
cat >"$work/run.sh" <<'SH'
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
sleep 1
/usr/bin/python3 "$1/listen.py" "$1/events" >/dev/null 2>&1 & listener=$!
sleep 1
"$2" 2>/dev/null
sleep 3
kill $listener 2>/dev/null
SH
echo "== accessibility bus with a selection listener"
dbus-run-session -- xvfb-run -a bash "$work/run.sh" "$work" "$bench" 2>/dev/null
echo "selection events received: $(cat "$work/events" 2>/dev/null || echo 0)"
