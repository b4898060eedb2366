#pragma once
// Transport and navigation: play, pause, stop, seeking within a track,
// moving between playlist entries, volume, mute, shuffle, repeat and the end
// of a track. Acts on TheEngine().outputStream and, for positions, on the
// current TempoProcessor (seconds). Every report is spoken with interrupt.
// GUI thread only.

#include <cstdint>

namespace tl {

// Repeat modes (RepeatMode setting).
constexpr int kRepeatOff = 0;
constexpr int kRepeatTrack = 1;
constexpr int kRepeatAll = 2;

// An output stream exists and the current processor exists and is active.
bool IsPositionable();

// Command 212: restarts a playing track, resumes a paused or stopped one,
// or opens the current entry (the first one when there is none).
void Play();

// Command 213: pauses (then steps back by RewindOnPauseMs); a live stream
// cannot pause and says so.
void Pause();

// Command 201: toggles; play/pause on a live stream closes it.
void PlayPause();

// Command 202: a live stream is closed; a file stops and goes back to 0.
void Stop();

// Relative seek in seconds, held within 0 and the length. Ignored while a
// track opens or changes.
void SeekBy(double deltaSeconds);

// Absolute seek in seconds, held within 0 and the length (command 216 with 0,
// Jump to Time, bookmarks, the restored position).
void SeekTo(double seconds);

// Moves n entries (negative = back), held within the playlist.
void SeekTracks(int n);

// Command 204: the next entry per repeat and shuffle; play false leaves the
// new entry paused at its start. Past the end without repeat-all: Stop().
void NextTrack(bool play);

// The command 204 handler: lParam 0 plays the next entry, 1 leaves it paused.
void OnNextTrackCommand(intptr_t lParam);

// End of the current track as the settings decide it: NextTrack(true) with
// AutoAdvance on or any repeat mode, otherwise NextTrack(false).
void OnTrackEnd();

// Command 203: more than 3 seconds in restarts the track, otherwise the
// previous entry (the first one reopens itself).
void PreviousTrack();

// Sets the volume (held within 0 and 1, or 4 with AllowAmplify), applies it
// and speaks "Volume N%" when spoken volume is on.
void SetVolume(float volume);
// Commands 207 and 208: SetVolume(volume +/- VolumeStep).
void VolumeUp();
void VolumeDown();
// The current volume (0..4), as the Volume setting holds it.
float CurrentVolume();

// Status tick: a stream that ran dry and buffers again says "Buffering",
// once per stall and never more often than every 10 s.
void AnnounceBuffering();

// Command 218: mute on/off, spoken "Muted" / "Unmuted".
void ToggleMute();
bool IsMuted();
// Sets the mute flag without speech and applies it to what is heard, never
// to what is recorded (the scheduler's record-only events).
void SetMuted(bool muted);

// Command 219: off -> track -> all -> off; spoken; settings saved.
void CycleRepeat();

// Command 215: spoken "Shuffle on" / "Shuffle off"; menu check; settings saved.
void ToggleShuffle();

}  // namespace tl
