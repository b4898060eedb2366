#pragma once
// Turning a location (a local path or an http, https or ftp URL) into a
// playing output stream, and playing playlist entries. GUI thread only,
// except the two sync callbacks, which run on the audio layer's update
// thread and only post a message to the main window.

#include <cstdint>
#include <string>

#include "platform/audio/bass.h"

namespace tl {

// The command id the end sync posts (next track).
constexpr int kNextTrackCommand = 204;

// The location starts with "http://", "https://" or "ftp://", ignoring case.
bool IsUrl(const std::string& location);

// Opens a URL with OpenUrl, anything else as a file; starts playback.
// False when a file does not open (a message box is shown when the playlist
// holds fewer than two entries); the engine then holds no track and is ready
// for the next open before the box appears.
bool OpenLocation(const std::string& location);

// Starts opening a network stream off the GUI thread and returns true at
// once; the previous track is freed and an open still running is cancelled.
// When the open finishes (WMU_URL_OPENED, OnUrlOpened) the stream plays
// through the SoundTouch processor, or the failure is shown (always, for
// URLs). "Connecting" is spoken when it takes more than a moment
// (TIMER_URL_CONNECTING, OnConnectingTimer). The whole open, all openers
// together, is bounded by BASS_CONFIG_NET_TIMEOUT.
bool OpenUrl(const std::string& url);

// Gives the next URL open a name and a sentence: once its stream plays,
// `spokenWhenPlaying` is said (when not empty) and the window title shows
// `displayName` (a station's name, a video's title) instead of the URL's
// file name. Any open after that one starts unnamed again.
void NameNextUrlOpen(const std::string& displayName, const std::string& spokenWhenPlaying);

// The name of the stream playing: the one given with NameNextUrlOpen, else
// the stream's icy-name; empty for files and unnamed streams.
std::string CurrentStreamName();

// A URL open is running.
bool UrlOpenPending();

// Abandons a running URL open (Stop, another open); isOpening is cleared.
void CancelUrlOpen();

// WMU_URL_OPENED: the open with this ticket finished. Starts its stream, or
// shows the failure and, for a PlayIndex whose request is still the latest,
// goes on with the next entry. Stale tickets are ignored.
void OnUrlOpened(uintptr_t ticket);

// TIMER_URL_CONNECTING: says "Connecting" while a URL open still runs.
void OnConnectingTimer();

// Makes entry `index` current and plays it, skipping entries that fail (up to
// ten attempts, forward only). With play false the track is left paused at
// its start or resume position. A URL entry finishes in OnUrlOpened. A
// message box about a failed entry is shown only after the engine is ready
// again, so files handed over meanwhile are played.
void PlayIndex(int index, bool play);

// Speaks the current track's stream title, "artist - title", title, or the
// entry's file name.
void AnnounceTrack();
// The text AnnounceTrack speaks; empty when there is nothing to say.
std::string TrackAnnouncementText();
// When set, runs as a track change finishes, before AnnounceTrack; when it
// returns true it has spoken and AnnounceTrack is not run.
void SetTrackChangeSpeaker(bool (*speaker)());

// Saved resume position of the location in seconds, 0 when none applies.
double ResumePosition(const std::string& location);

// Stores the current position for the location when positions are remembered
// and the track is long enough.
void SavePosition(const std::string& location);

// Sync callbacks (update thread): the end of the output stream posts
// WM_COMMAND 204 (lParam 1 when the next track is to stay paused, else 0);
// a new stream title posts WMU_STREAM_TITLE.
void EndSyncProc(HSYNC handle, DWORD channel, DWORD data, void* user);
void MetaSyncProc(HSYNC handle, DWORD channel, DWORD data, void* user);

// The reason shown when a file / a URL does not open, by audio error code.
std::string FileOpenReason(int code);
std::string UrlOpenReason(int code);

// Frees the current track: end sync, effects, output stream, meta sync and
// source stream (all set to 0), and abandons a running URL open. The tempo
// processor is left as it is.
void FreeCurrentTrack();

}  // namespace tl
