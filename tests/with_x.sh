#!/bin/sh
# Runs a command under an X server of its own (Xvfb) for the tests.
# The server picks a free display number itself and reports it once it
# accepts connections (-displayfd), so tests started at the same moment never
# pick the same display, as they can with `xvfb-run -a`.
# Usage: with_x.sh <command> [arguments...]
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xpid=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 200 ]; do
  kill -0 $xpid 2>/dev/null || break
  sleep 0.05; i=$((i + 1))
done
if [ ! -s "$dir/display" ]; then
  echo "FAIL: the X server did not start"; cat "$dir/log"
  kill $xpid 2>/dev/null; rm -rf "$dir"; exit 1
fi
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
unset XAUTHORITY
"$@"
rc=$?
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null
rm -rf "$dir"
exit $rc
