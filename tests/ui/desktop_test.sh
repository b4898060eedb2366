#!/bin/sh
# The running program on the desktop: a global hotkey works while another
# X client has the focus, MPRIS2 calls on the session bus play, pause,
# raise and quit it and its properties follow, Ctrl+H hides the window (no
# tray under Xvfb) and the Toggle Window hotkey brings it back.
# Usage: desktop_test.sh <tunelark_under_test>
. "$(dirname "$0")/gui_common.sh"
gui_setup "$1"
gui_session_bus

shown() { [ -n "$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null)" ]; }
wait_shown() { for i in $(seq 1 50); do shown && return 0; sleep 0.2; done; return 1; }
wait_hidden() { for i in $(seq 1 25); do shown || return 0; sleep 0.2; done; return 1; }
mpris() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunelark /org/mpris/MediaPlayer2 "$@"
}
status() {
  mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus |
    sed -n 's/.*string "\(.*\)"/\1/p'
}
wait_status() { for i in $(seq 1 25); do [ "$(status)" = "$1" ] && return 0; sleep 0.2; done; return 1; }

gui_tone "$work/tone.wav" 60
# Ctrl+Alt+E speaks the elapsed time, Ctrl+Alt+W shows or hides the window.
printf '[Hotkeys]\nEnabled=1\nCount=2\nHotkey0=3,69,13\nHotkey1=3,87,33\n' > "$work/Tunelark.ini"

gui_start "$work/tone.wav"
wait_status Playing || fail "MPRIS status $(status), not Playing"

# Another client takes the focus; the hotkey still reaches the player.
xmessage -name other "another program" &
gui_track $!
ow=""
for i in $(seq 1 50); do ow=$(xdotool search --onlyvisible --classname '^other$' 2>/dev/null | head -1); [ -n "$ow" ] && break; sleep 0.2; done
[ -n "$ow" ] || fail "xmessage did not show"
gui_focus "$ow"
[ "$(xdotool getwindowfocus)" = "$ow" ] || fail "the other client has no focus"
: > "$TL_SPEECH_LOG"
xdotool key ctrl+alt+e; sleep 1
tail -n 1 "$TL_SPEECH_LOG" | grep -Eq '^[0-9]+:[0-9]{2}$' || fail "the hotkey spoke no elapsed time: $(tail -n 1 "$TL_SPEECH_LOG")"
[ "$(xdotool getwindowfocus)" = "$ow" ] || fail "the hotkey moved the focus"

# MPRIS2 pauses and plays.
mpris org.mpris.MediaPlayer2.Player.PlayPause >/dev/null || fail "PlayPause call failed"
wait_status Paused || fail "MPRIS status $(status) after PlayPause"
mpris org.mpris.MediaPlayer2.Player.PlayPause >/dev/null
wait_status Playing || fail "MPRIS status $(status) after a second PlayPause"
mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata | grep -q 'tone.wav' ||
  fail "no track in the metadata"

# A desktop widget seeks in a file: CanSeek, SetPosition and Seek move the
# playback, Position follows; the MIME types come from the file-type table.
prop() { mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:"$1"; }
position_s() { prop Position | sed -n 's/.*int64 \([0-9]*\).*/\1/p' | awk '{print int($1 / 1000000)}'; }
wait_position() { for i in $(seq 1 25); do p=$(position_s); [ -n "$p" ] && [ "$p" -ge "$1" ] && [ "$p" -le "$2" ] && return 0; sleep 0.2; done; return 1; }
prop CanSeek | grep -q "boolean true" || fail "CanSeek is not true for a file: $(prop CanSeek)"
mpris org.mpris.MediaPlayer2.Player.SetPosition objpath:/org/mpris/MediaPlayer2/track/0 int64:40000000 >/dev/null ||
  fail "SetPosition call failed"
wait_position 40 44 || fail "SetPosition: Position is $(position_s) s, not 40"
mpris org.mpris.MediaPlayer2.Player.Seek int64:-30000000 >/dev/null || fail "Seek call failed"
wait_position 10 15 || fail "Seek back 30 s: Position is $(position_s) s"
mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:SupportedMimeTypes | grep -q '"audio/mpeg"' ||
  fail "no audio/mpeg in SupportedMimeTypes"

# Hide to tray (there is none here), back with the hotkey, then through MPRIS.
gui_focus "$wid"
xdotool key --clearmodifiers ctrl+h
wait_hidden || fail "Ctrl+H did not hide the window"
xdotool key ctrl+alt+w
wait_shown || fail "the Toggle Window hotkey did not show the window"
xdotool key ctrl+alt+w
wait_hidden || fail "the Toggle Window hotkey did not hide the window"
mpris org.mpris.MediaPlayer2.Raise >/dev/null
wait_shown || fail "Raise did not show the window"

# Quit through MPRIS2 ends the program the usual way: the settings are saved.
mpris org.mpris.MediaPlayer2.Quit >/dev/null
gui_ended Quit
grep -q "^File0=$work/tone.wav" "$work/Tunelark.ini" || fail "settings not saved on Quit"
grep -q '^Hotkey1=3,87,33' "$work/Tunelark.ini" || fail "the hotkeys were lost"
echo "PASS"
