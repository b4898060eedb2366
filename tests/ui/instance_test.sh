#!/bin/sh
# The single instance in the running program: a relative path from another
# working folder (first start and hand-over) reaches the playlist as a full
# path, and of two or three starts at the same moment exactly one opens a
# window while the others hand their files to it and exit 0.
# Usage: instance_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
gui_details() { echo "--- settings:"; grep -E '^(Track|CurrentTrack)' "$work/Tunelark.ini"; echo "--- stderr (tail):"; tail -n 30 "$work"/stderr*; }
mkdir "$work/music" "$work/elsewhere"
for n in a b c; do gui_tone "$work/music/$n.wav" 30; done

# `pid` holds every start still running.
windows() { xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | wc -l; }
# Ends the running instance with SIGTERM (it saves) and waits for it.
end_instance() {
  for p in $pid; do kill -TERM $p 2>/dev/null; done
  for p in $pid; do wait $p 2>/dev/null; done
  pid=""
}

# ---- relative paths ----
printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"
(cd "$work/music" && exec "$work/tunelark" a.wav 2>"$work/stderr1") &
pid=$!
gui_find '^Tunelark' 30 >/dev/null || fail "relative path: no window"
sleep 1  # past the first 300 ms: the hand-over replaces the playlist
(cd "$work/elsewhere" && exec "$work/tunelark" ../music/b.wav 2>"$work/stderr2") || fail "hand-over: exit code $?"
for i in $(seq 1 50); do
  [ -n "$(xdotool search --onlyvisible --name '^Tunelark - b\.wav$' 2>/dev/null)" ] && break
  sleep 0.2
done
end_instance
grep -q "^Track0=$work/music/b.wav\$" "$work/Tunelark.ini" || fail "the handed-over relative path did not play as a full path"
grep -qE '^Track[0-9]+=[^/]' "$work/Tunelark.ini" && fail "a relative path was saved"

# The first start alone, from its own folder.
(cd "$work/music" && exec "$work/tunelark" ./c.wav 2>"$work/stderr1") &
pid=$!
gui_find '^Tunelark' 30 >/dev/null || fail "relative path: no window"
sleep 0.5
end_instance
grep -q "^Track0=$work/music/c.wav\$" "$work/Tunelark.ini" || fail "the relative path of the first start was not made full"

# ---- simultaneous starts ----
for n in 2 3; do
  printf '[Playback]\nRememberState=1\n' > "$work/Tunelark.ini"
  starters=""
  for f in $(echo a b c | cut -d' ' -f1-$n); do
    "$work/tunelark" "$work/music/$f.wav" 2>"$work/stderr-$f" &
    starters="$starters $!"
  done
  pid="$starters"
  gui_find '^Tunelark' 30 >/dev/null || fail "$n starts: no window"
  # The others hand over and exit; a second window must never show.
  running="$starters"
  for i in $(seq 1 100); do
    [ "$(windows)" -eq 1 ] || fail "$n simultaneous starts opened $(windows) windows"
    still=""
    for p in $running; do
      if kill -0 $p 2>/dev/null; then still="$still $p"
      else wait $p || fail "$n starts: a start that handed over exited with $?"; fi
    done
    running="$still"
    [ $(echo $running | wc -w) -le 1 ] && break
    sleep 0.2
  done
  sleep 1
  [ "$(windows)" -eq 1 ] || fail "$n simultaneous starts opened $(windows) windows"
  [ $(echo $running | wc -w) -eq 1 ] || fail "$n starts: $(echo $running | wc -w) processes still run"
  pid="$running"
  end_instance
  # Every start's file reached the one instance (the winner's own may be
  # replaced when the others arrive after its first 300 ms).
  present=0
  for f in $(echo a b c | cut -d' ' -f1-$n); do
    grep -q "^Track[0-9]*=$work/music/$f.wav\$" "$work/Tunelark.ini" && present=$((present + 1))
  done
  [ $present -ge $((n - 1)) ] || fail "$n starts: only $present files in the playlist"
  echo "ok: $n simultaneous starts, one window"
done
echo "PASS"
