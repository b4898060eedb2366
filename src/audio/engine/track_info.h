#pragma once
// What is known about the current track: tags, stream headers and metadata,
// technical format, length and position; the spoken answers (commands 209 to
// 211, 214, 260 to 269), the Tag window values (270 to 279) and the handler of
// WMU_STREAM_TITLE. Tag values are UTF-8. GUI thread only.

#include <string>
#include <string_view>

#include "audio/engine/stream_meta.h"
#include "platform/audio/bass.h"

namespace tl {

// sourceStream, or outputStream when the source is 0; 0 when neither.
DWORD TagChannel();

// A tag of `channel` by key in capitals ("TITLE", "ARTIST", "ALBUM", "DATE",
// "YEAR", "TRACKNUMBER", "TRACK", "GENRE", "COMMENT", "DESCRIPTION"):
// key=value lists, then ID3v2, then ICY and HTTP headers. Empty when absent.
std::string GetTag(DWORD channel, std::string_view key);

// "artist - title", the title alone, or the raw StreamTitle of the stream's
// metadata; empty when the stream sends none.
std::string StreamTitle(DWORD channel);

// The "icy-name" header (ICY headers first, then HTTP headers); empty if none.
std::string StationName(DWORD channel);

// The "icy-br" header as an integer; 0 when absent or not a number.
int HeaderBitrate(DWORD channel);

// kbps for the status bar: the info channel's bitrate attribute, else the
// bitrate read at open, else its icy-br header, else 0.
int CurrentBitrate();

// Position of the current track in seconds; 0 when nothing positionable.
double CurrentPosition();

// "m:ss" under an hour, "h:mm:ss" from one hour on (whole seconds, negative
// values count as 0).
std::string TimeText(double seconds);

// "Duration: H hours, M minutes, S seconds" from one hour on, "Duration: M
// minutes, S seconds" from one minute on, else "Duration: S seconds".
std::string SpokenDuration(double lengthSeconds);

// The spoken answer of command 209-211, 214 or 260-269; empty when the
// command says nothing (elapsed/remaining/total with no positionable track,
// or an id outside those).
std::string TrackInfoText(int commandId);
// Speaks TrackInfoText(commandId) with interrupt when it is not empty.
void SpeakTrackInfo(int commandId);

// The Tag window (commands 270 to 279): its caption ("Title" ... "Filename")
// and its value; both empty for other ids.
std::string TagWindowCaption(int commandId);
std::string TagWindowValue(int commandId);

// WMU_STREAM_TITLE: adds the new stream title to the song history, speaks
// it when track announcements are on, and refreshes the window title.
void OnStreamTitle();
// A station that has just connected: the title it sent with its first data
// (spoken with the track announcement) goes into Song History too; later
// titles come through OnStreamTitle. Nothing for files or without a title.
void StoreConnectTitle();

}  // namespace tl
