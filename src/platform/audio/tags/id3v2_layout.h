#pragma once
// What the format readers need to know about an ID3v2 tag at the start of a
// file before handing the file to FFmpeg or TagLib: where the audio really
// starts when the tag's header claims more bytes than the file holds, and
// whether the tag's chapter frames are nested or repeated beyond any real
// file's (TagLib parses nested chapter frames recursively).
// Internal to src/platform/audio; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace tl::audio {

// Chapter frames (CHAP, CTOC) one inside another, and in all, that a tag may
// hold before it is kept from TagLib.
constexpr int kMaxId3ChapterDepth = 8;
constexpr int kMaxId3ChapterFrames = 5000;

struct Id3v2Start {
    bool present = false;       // the file starts with an ID3v2 header
    uint64_t declaredEnd = 0;   // header + size (+ footer) as the header states
    uint64_t audioStart = 0;    // declaredEnd, or the end of the last frame really there
    bool sizeLies = false;      // declaredEnd is beyond the end of the file
};

// Reads the header and, when its size lies, walks the frames that are there.
Id3v2Start FindId3v2Start(const std::string& path);

// `tag` is a whole ID3v2 tag (header included). True when its CHAP and CTOC
// frames stay within kMaxId3ChapterDepth levels and kMaxId3ChapterFrames
// frames; a tag without them is sane.
bool Id3v2ChaptersSane(std::string_view tag);

}  // namespace tl::audio
