#pragma once
// ID3v1 and ID3v2 (2.3, 2.4) readers over raw byte blocks. Pure functions:
// bounds come from the buffer size, never from the tag's own claims alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tl::id3 {

// ---- ID3v2 ----

// Total size of an ID3v2 block from its 10-byte header (10 + the syncsafe
// size, plus 10 for a footer); 0 when the header is not "ID3".
size_t TagSize(const uint8_t* header, size_t available);

// One frame of a tag or of a CHAP frame's sub-frames.
struct Frame {
    std::string_view id;  // four characters
    const uint8_t* body = nullptr;
    size_t size = 0;
};

// Visits the frames laid out from `offset` to `end` of `data` (4-byte id,
// size big-endian or syncsafe, 2 flag bytes, body), stopping at a zero id
// byte, a zero size or a frame past `end`. The visitor returns false to stop.
void ForEachFrame(const uint8_t* data, size_t offset, size_t end, bool syncsafeSizes,
                  const std::function<bool(const Frame&)>& visit);

// Where the frames of an ID3v2 block lie.
struct TagLayout {
    int version = 0;           // major version: 3 or 4
    size_t framesStart = 0;    // first frame, after any extended header
    size_t end = 0;            // end of the tag, within the buffer
    bool syncsafeSizes = false;  // frame sizes are syncsafe (version 4)
};
// Nothing when the block is not "ID3" version 3 or 4 or is too short.
std::optional<TagLayout> ReadLayout(const uint8_t* data, size_t size);

// Visits the top-level frames of an ID3v2 block (header included).
// False when the block is not a usable ID3v2 tag.
bool ForEachTagFrame(const uint8_t* data, size_t size, const std::function<bool(const Frame&)>& visit);

// A text frame body: encoding byte (0 Latin-1, 1 UTF-16 with mark, 2 UTF-16
// big-endian, 3 UTF-8) then the text, as UTF-8; empty for an unknown encoding.
std::string DecodeText(const uint8_t* body, size_t size);

// A COMM body: encoding, 3-byte language, short description, text -> text.
std::string DecodeComment(const uint8_t* body, size_t size);

// The decoded text of the first frame `frameId` ("TIT2", "COMM", ...) of an
// ID3v2 block; empty when absent or malformed.
std::string FindFrameText(const uint8_t* data, size_t size, std::string_view frameId);

// ---- ID3v1 ----

struct Id3v1 {
    std::string title, artist, album, year, comment;
    int track = 0;  // ID3v1.1 track byte, 0 when none
    int genre = 255;
};

// The 128-byte block ("TAG" first); nothing when absent or too short.
std::optional<Id3v1> ParseId3v1(const uint8_t* data, size_t size);

// Genre name of the 80-name standard list (spoken answers); empty for 80+.
std::string GenreName(int index);
// Tag window genre: a name for 0-19, the decimal number for 20-191, else empty.
std::string GenreWindowText(int index);

}  // namespace tl::id3
