#!/bin/sh
# A short smoke run of a built player: it starts under a virtual display
# (tests/with_x.sh), its main window appears, SIGTERM ends it with exit
# status 0 and its settings file is saved. Config, data and runtime folders
# are temporary, so nothing of the user's is read or written.
# Usage: .ci/smoke.sh PROGRAM [ARGUMENTS...]   (run under tests/with_x.sh)
set -u
program=$1
shift
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
    echo "SMOKE FAIL: $*"
    echo "--- stderr (tail):"; tail -n 40 "$work/stderr" 2>/dev/null
    exit 1
}

mkdir -m 700 "$work/run" "$work/config" "$work/data"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" SDL_AUDIODRIVER=dummy
# The settings file lies beside the program, or in the config folder when
# the program is installed; either one must be written after the start.
settings_beside="$(dirname "$program")/Tunelark.ini"
settings_config="$work/config/Tunelark/Tunelark.ini"
touch "$work/started"
sleep 1  # a file written in the same second as the stamp counts as newer

"$program" "$@" >"$work/stdout" 2>"$work/stderr" &
pid=$!
wid=""
for i in $(seq 1 300); do  # up to 30 s on a loaded machine
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    wid=$(xdotool search --onlyvisible --pid "$pid" --name '^Tunelark' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || fail "no main window within 30 s"
echo "main window: $(xwininfo -id "$wid" | sed -n 's/^xwininfo: Window id: //p')"
sleep 1
kill -TERM "$pid"
for i in $(seq 1 100); do  # up to 10 s
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIGTERM"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM"
saved=""
for f in "$settings_beside" "$settings_config"; do
    [ -f "$f" ] && [ "$f" -nt "$work/started" ] && saved=$f
done
[ -n "$saved" ] || fail "no settings file saved ($settings_beside or $settings_config)"
grep -q '^\[Playback\]' "$saved" || fail "the settings file $saved has no [Playback] section"
echo "SMOKE PASS: window shown, SIGTERM gave exit status 0, settings saved in $saved"
