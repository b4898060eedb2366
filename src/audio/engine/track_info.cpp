/*
 * Builds what the player can say and show about the current track: tag values, stream titles,
 * station names, bitrates, format and time text. RawTag searches a channel's key=value tag lists,
 * then ID3v2 frames, then ICY metadata and headers, and GetTag decodes that result; the *Value
 * helpers add ID3v1 fallbacks on top. TrackInfoText maps spoken command ids and TagWindowValue
 * maps Tag window ids onto those helpers, and both read the channel that TagChannel picks. Times
 * come from the active tempo processor, and OnStreamTitle and StoreConnectTitle feed stream titles
 * into the song history.
 */
#include "audio/engine/track_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/speech_queue.h"
#include "core/status_requests.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/id3.h"
#include "audio/engine/loading.h"
#include "audio/tempo/tempo_processor.h"
#include "db/database.h"
#include "playlist/playlist.h"
#include "settings/settings.h"
#include "text/outside_text.h"

namespace tl {
namespace {

// Returned by several answers when there is no output stream, no tag channel or no valid playlist
// entry.
constexpr const char* kNothingPlaying = "Nothing playing";
// A stream title is one line; a station may send thousands of characters.
constexpr std::size_t kStreamTitleMaxChars = 1000;

// Key=value tag lists, in the order they are searched.
constexpr DWORD kListTags[] = {BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_MP4, BASS_TAG_WMA, BASS_TAG_RIFF_INFO, BASS_TAG_MF};

// Pairs a tag key with the ID3v2 frame id that RawTag reads for it.
struct FrameKey {
    std::string_view key;
    std::string_view frame;
};
// TRACK and TRACKNUMBER share TRCK; keys with no entry here, such as DESCRIPTION, skip the ID3v2
// step in RawTag.
constexpr FrameKey kFrameKeys[] = {
    {"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"}, {"YEAR", "TYER"}, {"DATE", "TDRC"},
    {"TRACK", "TRCK"}, {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"}, {"COMMENT", "COMM"},
};

// Callers treat nullptr as nothing positionable, whether the processor is missing or merely
// inactive.
TempoProcessor* ActiveProcessor() {
    TempoProcessor* p = CurrentTempoProcessor();
    return p && p->IsActive() ? p : nullptr;
}

// Empty when the channel has no ID3v2 block; otherwise the text of `frame` found within the span
// that id3::TagSize reports for the block.
std::string Id3v2Text(DWORD channel, std::string_view frame) {
    const char* block = BASS_ChannelGetTags(channel, BASS_TAG_ID3V2);
    if (!block) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    return id3::FindFrameText(bytes, id3::TagSize(bytes, SIZE_MAX), frame);
}

// The block is parsed as a fixed 128-byte tag. Only the text fields are decoded; track and genre
// are numbers and stay as parsed.
std::optional<id3::Id3v1> Id3v1Of(DWORD channel) {
    const char* block = BASS_ChannelGetTags(channel, BASS_TAG_ID3);
    if (!block) return std::nullopt;
    std::optional<id3::Id3v1> tag = id3::ParseId3v1(reinterpret_cast<const uint8_t*>(block), 128);
    if (tag) {
        // ID3v1 has no encoding field: its text is whatever the tagger wrote.
        for (std::string* field : {&tag->title, &tag->artist, &tag->album, &tag->year, &tag->comment})
            *field = tl::text::DecodeOutsideText(*field);
    }
    return tag;
}

// Empty when the channel has no block of `kind`; the found header value is decoded before it is
// returned.
std::string HeaderOf(DWORD channel, DWORD kind, std::string_view name) {
    const char* block = BASS_ChannelGetTags(channel, kind);
    return block ? tl::text::DecodeOutsideText(HeaderValue(block, SIZE_MAX, name)) : std::string{};
}

// All arguments are evaluated before the call, so every lookup in the list runs even when the
// first one succeeds. {"", "2001"} gives "2001".
std::string FirstOf(std::initializer_list<std::string> values) {
    for (const std::string& v : values)
        if (!v.empty()) return v;
    return {};
}

// "C:\music\a.mp3" gives "a.mp3"; a location with neither kind of slash comes back whole.
std::string AfterLastSeparator(const std::string& location) {
    const size_t cut = location.find_last_of("\\/");
    return cut == std::string::npos ? location : location.substr(cut + 1);
}

// The current playlist entry, or nothing when the index is not valid.
std::optional<std::string> CurrentEntry() {
    const Playlist& pl = ThePlaylist();
    if (!pl.ValidIndex(pl.currentIndex)) return std::nullopt;
    return pl.entries[static_cast<size_t>(pl.currentIndex)];
}

// ---- the tag values shared by the spoken answers and the Tag window ----

std::string TitleValue(DWORD ch) {
    // A stream title wins outright. Otherwise ID3v1 is read only when TITLE or ARTIST is missing,
    // and fills just the missing one. Title "Song" with ID3v1 artist "Band" gives "Band - Song";
    // with neither found the result is empty.
    if (std::string stream = StreamTitle(ch); !stream.empty()) return stream;
    std::string title = GetTag(ch, "TITLE");
    std::string artist = GetTag(ch, "ARTIST");
    if (title.empty() || artist.empty()) {
        if (const auto v1 = Id3v1Of(ch)) {
            if (title.empty()) title = v1->title;
            if (artist.empty()) artist = v1->artist;
        }
    }
    if (!title.empty() && !artist.empty()) return artist + " - " + title;
    return title.empty() ? artist : title;
}

// This helper and the ones below share a pattern: the tag lookup first, then the matching ID3v1
// field only when the tag is empty.
std::string ArtistValue(DWORD ch) {
    std::string artist = GetTag(ch, "ARTIST");
    if (artist.empty())
        if (const auto v1 = Id3v1Of(ch)) artist = v1->artist;
    return artist;
}

std::string AlbumValue(DWORD ch) {
    std::string album = GetTag(ch, "ALBUM");
    if (album.empty())
        if (const auto v1 = Id3v1Of(ch)) album = v1->album;
    return album;
}

// DATE is preferred over YEAR, then the ID3v1 year.
std::string YearValue(DWORD ch) {
    std::string year = FirstOf({GetTag(ch, "DATE"), GetTag(ch, "YEAR")});
    if (year.empty())
        if (const auto v1 = Id3v1Of(ch)) year = v1->year;
    return year;
}

// An ID3v1 track of 0 counts as no track, so the result stays empty.
std::string TrackValue(DWORD ch) {
    std::string track = FirstOf({GetTag(ch, "TRACKNUMBER"), GetTag(ch, "TRACK")});
    if (track.empty())
        if (const auto v1 = Id3v1Of(ch); v1 && v1->track > 0) track = std::to_string(v1->track);
    return track;
}

// Only the numeric ID3v1 genre is turned into text, by GenreWindowText for the Tag window or
// GenreName for speech; a GENRE tag is returned as it is.
std::string GenreValue(DWORD ch, bool forWindow) {
    std::string genre = GetTag(ch, "GENRE");
    if (genre.empty())
        if (const auto v1 = Id3v1Of(ch)) genre = forWindow ? id3::GenreWindowText(v1->genre) : id3::GenreName(v1->genre);
    return genre;
}

// COMMENT, then DESCRIPTION, then the ID3v1 comment.
std::string CommentValue(DWORD ch) {
    std::string comment = FirstOf({GetTag(ch, "COMMENT"), GetTag(ch, "DESCRIPTION")});
    if (comment.empty())
        if (const auto v1 = Id3v1Of(ch)) comment = v1->comment;
    return comment;
}

// ("Year: ", "1999", "No year") gives "Year: 1999"; an empty value gives "No year".
std::string Labelled(const char* label, const std::string& value, const char* none) {
    return value.empty() ? std::string(none) : std::string(label) + value;
}

// Any count other than 1 or 2, 0 included, is called multi-channel.
const char* ChannelWord(DWORD chans, bool capital) {
    if (chans == 1) return capital ? "Mono" : "mono";
    if (chans == 2) return capital ? "Stereo" : "stereo";
    return capital ? "Multi-channel" : "multi-channel";
}

// 0 when the attribute cannot be read or is NaN or infinite, so callers only need to test for a
// value above 0.
float BitrateAttribute(DWORD channel) {
    float kbps = 0.0f;
    if (!BASS_ChannelGetAttribute(channel, BASS_ATTRIB_BITRATE, &kbps) || !std::isfinite(kbps)) return 0.0f;
    return kbps;
}

// Frequency, channels and flags come from the output stream, but the bitrate comes from
// TagChannel. Example: "128 kbps, 44100 Hz, stereo".
std::string FormatText() {
    const DWORD out = TheEngine().outputStream;
    if (!out) return kNothingPlaying;
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(out, &info)) return "Cannot get info";
    const DWORD ch = TagChannel();
    double kbps = BitrateAttribute(ch);
    // The icy-br header is consulted only when the attribute gave no bitrate.
    if (!(kbps > 0)) {
        const int header = HeaderBitrate(ch);
        if (header >= 1) kbps = header;
    }
    char text[96];
    if (kbps > 0) {
        std::snprintf(text, sizeof text, "%d kbps, %d Hz, %s", static_cast<int>(kbps), static_cast<int>(info.freq),
                      ChannelWord(info.chans, false));
    } else {
        // With no bitrate at all, the sample format is reported instead: the 8-bit flag gives 8,
        // the float flag 32, anything else 16.
        const int bits = (info.flags & BASS_SAMPLE_8BITS) ? 8 : (info.flags & BASS_SAMPLE_FLOAT) ? 32 : 16;
        std::snprintf(text, sizeof text, "%d-bit, %d Hz, %s", bits, static_cast<int>(info.freq),
                      ChannelWord(info.chans, false));
    }
    return text;
}

// False as well when there is no valid current entry.
bool CurrentEntryIsUrl() {
    const auto entry = CurrentEntry();
    return entry && IsUrl(*entry);
}

std::string DurationAnswer() {
    if (!TheEngine().outputStream) return kNothingPlaying;
    const TempoProcessor* p = ActiveProcessor();
    const double length = p ? p->GetLength() : 0.0;
    // No processor, or a length that is zero, negative or not finite, ends here; URL entries are
    // then called live streams.
    if (!(length > 0) || !std::isfinite(length)) return CurrentEntryIsUrl() ? "Live stream" : "Unknown duration";
    return SpokenDuration(length);
}

std::string FileNameText() {
    const auto entry = CurrentEntry();
    if (!entry) return kNothingPlaying;
    // URLs are given in full; files only by their last path component.
    if (IsUrl(*entry)) return "URL: " + *entry;
    return "Filename: " + AfterLastSeparator(*entry);
}

// Elapsed (209), remaining (210), total (211); empty when nothing positionable.
std::string TimeAnswer(int commandId) {
    // Remaining time is clamped at 0, so a position past the length gives "0:00". The default
    // branch serves 211, the only other id TrackInfoText passes here.
    if (!TheEngine().outputStream) return {};
    const TempoProcessor* p = ActiveProcessor();
    if (!p) return {};
    const double length = p->GetLength(), position = p->GetPosition();
    switch (commandId) {
        case 209: return TimeText(position);
        case 210: return TimeText(std::max(0.0, length - position));
        default: return TimeText(length);
    }
}

// Unlike FormatText there is no icy-br fallback, and %.0f rounds rather than truncates: 127.6 kbps
// shows as "128 kbps".
std::string WindowBitrate(DWORD ch) {
    const float kbps = BitrateAttribute(ch);
    BASS_CHANNELINFO info{};
    if (!(kbps > 0) || !BASS_ChannelGetInfo(ch, &info)) return "Unknown bitrate";
    char text[96];
    std::snprintf(text, sizeof text, "%.0f kbps, %d Hz, %s", static_cast<double>(kbps), static_cast<int>(info.freq),
                  ChannelWord(info.chans, true));
    return text;
}

std::string WindowDuration(DWORD ch) {
    // An active processor's length is used as it is, even when it is 0; otherwise the channel's
    // byte length is converted, with -1 meaning no length is known.
    if (const TempoProcessor* p = ActiveProcessor()) return TimeText(p->GetLength());
    const QWORD bytes = BASS_ChannelGetLength(ch, BASS_POS_BYTE);
    if (bytes != static_cast<QWORD>(-1)) return TimeText(BASS_ChannelBytes2Seconds(ch, bytes));
    return "Unknown duration";
}

}  // namespace

DWORD TagChannel() {
    const AudioEngine& e = TheEngine();
    return e.sourceStream ? e.sourceStream : e.outputStream;
}

namespace {

// A tag's bytes as the file or stream holds them.
std::string RawTag(DWORD channel, std::string_view key) {
    // Each step returns its first non-empty value. Values are not decoded here; GetTag does that.
    if (!channel) return {};
    for (DWORD kind : kListTags) {
        if (const char* list = BASS_ChannelGetTags(channel, kind)) {
            if (std::string v = ListValue(list, SIZE_MAX, key); !v.empty()) return v;
        }
    }
    // Only the first entry whose key matches is tried, because of the break.
    for (const FrameKey& fk : kFrameKeys) {
        if (fk.key != key) continue;
        if (std::string v = Id3v2Text(channel, fk.frame); !v.empty()) return v;
        break;
    }
    const bool title = key == "TITLE", artist = key == "ARTIST", genre = key == "GENRE";
    // The ICY steps apply only to TITLE, ARTIST and GENRE. StreamTitle "Band - Song" gives "Song"
    // for TITLE and "Band" for ARTIST; when the needed part is empty, TITLE falls back to icy-name
    // and GENRE uses icy-genre.
    if (const char* icy = BASS_ChannelGetTags(channel, BASS_TAG_ICY)) {
        if (title || artist) {
            if (const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META)) {
                const std::string streamTitle = GetMetaValue(meta, "StreamTitle");
                if (!streamTitle.empty()) {
                    ArtistTitle parts = SplitStreamTitle(streamTitle);
                    std::string& part = title ? parts.title : parts.artist;
                    if (!part.empty()) return part;
                }
            }
        }
        if (title || genre) {
            if (std::string v = HeaderValue(icy, SIZE_MAX, title ? "icy-name" : "icy-genre"); !v.empty()) return v;
        }
    }
    // HTTP headers are the last resort and are only searched for TITLE and GENRE.
    if (title || genre) return HeaderOf(channel, BASS_TAG_HTTP, title ? "icy-name" : "icy-genre");
    return {};
}

}  // namespace

std::string GetTag(DWORD channel, std::string_view key) {
    return tl::text::DecodeOutsideText(RawTag(channel, key));
}

std::string StreamTitle(DWORD channel) {
    if (!channel) return {};
    const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
    if (!meta) return {};
    // The value is decoded, then made one line no longer than kStreamTitleMaxChars before it is
    // split.
    std::string value = tl::text::OneLine(tl::text::DecodeOutsideText(GetMetaValue(meta, "StreamTitle")),
                                      kStreamTitleMaxChars);
    if (value.empty()) return value;
    ArtistTitle parts = SplitStreamTitle(value);
    if (!parts.artist.empty() && !parts.title.empty()) return parts.artist + " - " + parts.title;
    if (!parts.title.empty()) return parts.title;
    // With neither a title nor an artist part found, the whole cleaned line is returned.
    return value;
}

std::string StationName(DWORD channel) {
    if (!channel) return {};
    if (std::string name = HeaderOf(channel, BASS_TAG_ICY, "icy-name"); !name.empty()) return name;
    return HeaderOf(channel, BASS_TAG_HTTP, "icy-name");
}

// Leading blanks and one '+' are skipped, and from_chars stops at the first non-digit: " +96"
// gives 96, "128,64" gives 128. Text with no leading digits, "0", a negative number or a value too
// large for int all give 0.
int HeaderBitrate(DWORD channel) {
    if (!channel) return 0;
    std::string value = HeaderOf(channel, BASS_TAG_ICY, "icy-br");
    if (value.empty()) value = HeaderOf(channel, BASS_TAG_HTTP, "icy-br");
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    if (value[start] == '+') ++start;
    int kbps = 0;
    // Leading digits count ("128,64" -> 128); anything else is no bitrate.
    const auto [end, ec] = std::from_chars(value.data() + start, value.data() + value.size(), kbps);
    (void)end;
    return ec == std::errc{} && kbps > 0 ? kbps : 0;
}

// Reads infoChannel, not TagChannel; the header fallback is used only when the engine holds no
// positive streamBitrate.
int CurrentBitrate() {
    const AudioEngine& e = TheEngine();
    if (e.infoChannel) {
        const float kbps = BitrateAttribute(e.infoChannel);
        if (kbps > 0) return static_cast<int>(kbps);
    }
    if (e.streamBitrate > 0) return e.streamBitrate;
    return e.infoChannel ? HeaderBitrate(e.infoChannel) : 0;
}

double CurrentPosition() {
    if (!TheEngine().outputStream) return 0.0;
    const TempoProcessor* p = ActiveProcessor();
    return p ? p->GetPosition() : 0.0;
}

// NaN, infinity and negative values become 0. Example: 3725 gives "1:02:05", 59.9 gives "0:59".
std::string TimeText(double seconds) {
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    // Beyond any real track; keeps the conversion defined.
    const long long s = clamped < 1e15 ? static_cast<long long>(clamped) : 0;
    char text[48];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

// 3725 gives "Duration: 1 hours, 2 minutes, 5 seconds", 125 gives "Duration: 2 minutes, 5
// seconds", 45 gives "Duration: 45 seconds"; the plural words are used for every count.
std::string SpokenDuration(double lengthSeconds) {
    const double clamped = std::isfinite(lengthSeconds) && lengthSeconds > 0 ? lengthSeconds : 0.0;
    const long long s = clamped < 1e15 ? static_cast<long long>(clamped) : 0;
    const long long h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    char text[112];
    if (h >= 1)
        std::snprintf(text, sizeof text, "Duration: %lld hours, %lld minutes, %lld seconds", h, m, sec);
    else if (m > 0)
        std::snprintf(text, sizeof text, "Duration: %lld minutes, %lld seconds", m, sec);
    else
        std::snprintf(text, sizeof text, "Duration: %lld seconds", sec);
    return text;
}

std::string TrackInfoText(int commandId) {
    // Ids handled here need no tag channel; only 214 and 261 to 267 pass the range check after it.
    switch (commandId) {
        case 209:
        case 210:
        case 211:
            return TimeAnswer(commandId);
        case 260:
            return FileNameText();
        case 268:
            return FormatText();
        case 269:
            return DurationAnswer();
        default:
            break;
    }
    if (commandId != 214 && (commandId < 261 || commandId > 267)) return {};
    const DWORD ch = TagChannel();
    if (!ch) return kNothingPlaying;
    // 214 and 261 both give the title, and the default branch serves 267 only.
    switch (commandId) {
        case 214:
        case 261: {
            const std::string title = TitleValue(ch);
            return title.empty() ? "No title" : title;
        }
        case 262: return Labelled("Artist: ", ArtistValue(ch), "No artist");
        case 263: {
            if (std::string album = AlbumValue(ch); !album.empty()) return "Album: " + album;
            // With no album, a station name stands in under its own label.
            return Labelled("Station: ", StationName(ch), "No album");
        }
        case 264: return Labelled("Year: ", YearValue(ch), "No year");
        case 265: return Labelled("Track: ", TrackValue(ch), "No track number");
        case 266: return Labelled("Genre: ", GenreValue(ch, false), "No genre");
        default: return Labelled("Comment: ", CommentValue(ch), "No comment");
    }
}

void SpeakTrackInfo(int commandId) {
    const std::string text = TrackInfoText(commandId);
    if (!text.empty()) Speak(text);
}

std::string TagWindowCaption(int commandId) {
    static constexpr const char* kCaptions[] = {"Title", "Artist", "Album", "Year", "Track",
                                                "Genre", "Comment", "Bitrate", "Duration", "Filename"};
    // The range check keeps the index into the ten captions between 0 and 9.
    if (commandId < 270 || commandId > 279) return {};
    return kCaptions[commandId - 270];
}

std::string TagWindowValue(int commandId) {
    if (commandId < 270 || commandId > 279) return {};
    const DWORD ch = TagChannel();
    if (!ch) return kNothingPlaying;
    auto orNone = [](std::string value, const char* none) { return value.empty() ? std::string(none) : value; };
    switch (commandId) {
        case 270: return orNone(TitleValue(ch), "No title");
        case 271: return orNone(ArtistValue(ch), "No artist");
        // The station name stands in for a missing album, as in the spoken answer but with no
        // separate label.
        case 272: return orNone(FirstOf({AlbumValue(ch), StationName(ch)}), "No album");
        case 273: return orNone(YearValue(ch), "No year");
        case 274: return orNone(TrackValue(ch), "No track");
        case 275: return orNone(GenreValue(ch, true), "No genre");
        case 276: return orNone(CommentValue(ch), "No comment");
        case 277: return WindowBitrate(ch);
        case 278: return WindowDuration(ch);
        // Id 279: a URL in full or the last path component of a file, with no prefix unlike
        // FileNameText.
        default: {
            const auto entry = CurrentEntry();
            if (!entry) return kNothingPlaying;
            return IsUrl(*entry) ? *entry : AfterLastSeparator(*entry);
        }
    }
}

// The window title is refreshed even when the new stream title is empty.
void OnStreamTitle() {
    const std::string title = StreamTitle(TagChannel());
    if (!title.empty()) {
        AddSongHistory(title);
        if (TheSettings().speechTrackChange) Speak(title);
    }
    RefreshTitle();
}

void StoreConnectTitle() {
    // Only a live stream with an output stream records its title; nothing is spoken here.
    if (!TheEngine().isLive || TheEngine().outputStream == 0) return;
    const std::string title = StreamTitle(TagChannel());
    if (!title.empty()) AddSongHistory(title);
}

}  // namespace tl
