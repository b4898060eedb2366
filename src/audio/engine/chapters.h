#pragma once
// Chapters of the current track: read when a file opens (Vorbis-style
// CHAPTERnnn comments first, ID3v2 CHAP frames otherwise), emptied when a URL
// opens, and used by the chapter seek unit. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/bass.h"

namespace tl {

struct Chapter {
    double start = 0.0;  // seconds from the start of the track
    std::string title;   // UTF-8, never empty ("Chapter N" by default)
};

// The current track's chapter list.
const std::vector<Chapter>& Chapters();
void ClearChapters();

// Replaces the chapter list with the chapters of `channel` (the source
// stream, or the output stream when the tempo stream owns the source).
void ReadChapters(DWORD channel);

// The chapter seek unit: seek to the next / previous chapter and announce
// it. False, with nothing spoken, when there is nothing to do.
bool NextChapter();
bool PreviousChapter();

// ---- parsers over raw bytes (no audio layer needed) ----

// A chapter time "h:m:s", "m:s" or "s" (seconds may have a fraction);
// anything else gives 0.
double ParseChapterTime(std::string_view text);

// Chapters from a key=value list: NUL-terminated strings ended by an empty
// string or by the end of the buffer. Ordered by chapter number; a chapter
// other than number 1 whose start is 0 is dropped.
std::vector<Chapter> ParseCommentChapters(const char* data, size_t size);

// Chapters from an ID3v2.3/2.4 block (header included), in frame order.
std::vector<Chapter> ParseId3Chapters(const uint8_t* data, size_t size);

}  // namespace tl
