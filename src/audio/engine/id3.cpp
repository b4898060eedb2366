/*
 * Parses ID3 metadata from raw byte buffers into UTF-8 strings. ReadLayout checks an ID3v2 header
 * and clips the tag's end to the buffer; ForEachFrame walks frame headers inside that range;
 * ForEachTagFrame joins the two. FindFrameText uses that walk to pick the first frame with a given
 * id and decodes it through DecodeText or DecodeComment, which dispatch on the encoding byte to
 * the Latin-1, UTF-16 and UTF-8 converters. ParseId3v1 reads the fixed 128-byte block field by
 * field, and the genre helpers map its genre byte to text. No state is shared: each call reads
 * only the buffer and size it is given.
 */
#include "audio/engine/id3.h"

#include <array>
#include <cstring>

namespace tl::id3 {
namespace {

// The tag header and each frame header are both ten bytes long, and the size fields count only the
// bytes after their header.
constexpr size_t kHeaderSize = 10;
constexpr size_t kFrameHeaderSize = 10;

uint32_t BigEndian32(const uint8_t* p) {
    // Example: bytes 00 00 01 02 give 258.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// 7 bits per byte, most significant first.
uint32_t Syncsafe32(const uint8_t* p) {
    // The top bit of each byte is dropped, so the result is below 2^28. Example: bytes 00 00 02 01
    // give (2 << 7) | 1 = 257.
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) |
           (uint32_t{p[2] & 0x7Fu} << 7) | uint32_t{p[3] & 0x7Fu};
}

// Emits 1 to 4 bytes chosen by the size of the value. Example: U+00E9 gives C3 A9. Callers never
// pass surrogates, because the UTF-16 path replaces them first.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

std::string Latin1ToUtf8(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    // Each Latin-1 byte equals its code point. Bytes 0x80 to 0xFF take two output bytes, so the
    // reserve is only a lower bound.
    for (size_t i = 0; i < n; ++i) AppendCodePoint(out, p[i]);
    return out;
}

// Length of the valid UTF-8 sequence at p (1..4), 0 when invalid.
size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t len = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return 0;
    // A sequence cut off by the end of the buffer counts as invalid.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values above U+10FFFF and surrogate code points. Example: C0 80
    // decodes to 0, which is below the two-byte minimum of 0x80.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// UTF-8 kept as it is; each invalid byte becomes U+FFFD.
std::string SanitizeUtf8(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const size_t len = Utf8SequenceLength(p + i, n - i);
        // Only one byte is consumed on failure, so decoding resumes at the next byte. A truncated
        // E2 82 at the end therefore yields two replacement characters.
        if (len == 0) {
            AppendCodePoint(out, kReplacement);
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        }
    }
    return out;
}

bool IsValidUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8SequenceLength(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Code units up to the first zero unit (an odd last byte is ignored);
// unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const uint8_t* p, size_t n, bool bigEndian) {
    std::string out;
    // Integer division drops an odd trailing byte.
    const size_t units = n / 2;
    auto unit = [&](size_t i) -> uint32_t {
        const uint8_t a = p[2 * i], b = p[2 * i + 1];
        // Example: bytes 41 00 read little-endian give 0x0041.
        return bigEndian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t u = unit(i);
        if (u == 0) break;
        // The bound check ensures a high surrogate is paired only when a following unit exists to
        // read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate whose next unit is not a low surrogate is replaced here, and that next
        // unit is decoded on its own in the following iteration.
        AppendCodePoint(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

size_t FirstZero(const uint8_t* p, size_t n) {
    // memchr is skipped when n is zero, and the full length n is returned when no zero byte
    // exists.
    const void* z = n ? std::memchr(p, 0, n) : nullptr;
    return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : n;
}

// Text of a frame in the given encoding, as UTF-8. The text ends at its
// first zero (the rest of a multi-value frame is not read).
std::string DecodeEncoded(uint8_t encoding, const uint8_t* p, size_t n) {
    switch (encoding) {
        case 0:
            return Latin1ToUtf8(p, FirstZero(p, n));
        case 1: {
            // Bytes FE FF select big-endian; anything else is read as little-endian. The two mark
            // bytes are skipped in either case.
            if (n < 2) return {};
            const bool bigEndian = p[0] == 0xFE && p[1] == 0xFF;
            return Utf16ToUtf8(p + 2, n - 2, bigEndian);
        }
        case 2:
            // Encoding 2 carries no mark. The UTF-16 decoder finds the zero terminator itself, so
            // FirstZero is not used.
            return Utf16ToUtf8(p, n, true);
        case 3:
            return SanitizeUtf8(p, FirstZero(p, n));
        default:
            return {};
    }
}

// Trailing spaces and zero bytes removed from a fixed ID3v1 field read up to
// its first zero; Latin-1 unless the bytes already form UTF-8.
std::string Id3v1Field(const uint8_t* p, size_t n) {
    // Example: "Song" followed by three spaces and two zeros becomes "Song".
    size_t len = FirstZero(p, n);
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0)) --len;
    // Pure ASCII passes the UTF-8 check, so it is copied unchanged either way.
    return IsValidUtf8(p, len) ? std::string(reinterpret_cast<const char*>(p), len) : Latin1ToUtf8(p, len);
}

// Indexed by the ID3v1 genre byte.
constexpr std::array<const char*, 80> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
};

// The Tag window names only the first twenty genres.
constexpr size_t kWindowGenreNames = 20;
constexpr int kWindowGenreLimit = 192;

}  // namespace

size_t TagSize(const uint8_t* header, size_t available) {
    // Unlike ReadLayout, this does not check the version byte.
    if (!header || available < kHeaderSize || std::memcmp(header, "ID3", 3) != 0) return 0;
    size_t size = kHeaderSize + Syncsafe32(header + 6);
    // The footer flag is honoured only from version 4 on. Example: a size field of 100 with a
    // footer gives 10 + 100 + 10 = 120.
    if (header[3] >= 4 && (header[5] & 0x10)) size += kHeaderSize;  // footer
    return size;
}

std::optional<TagLayout> ReadLayout(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderSize || std::memcmp(data, "ID3", 3) != 0) return std::nullopt;
    TagLayout layout;
    layout.version = data[3];
    if (layout.version != 3 && layout.version != 4) return std::nullopt;
    layout.syncsafeSizes = layout.version == 4;
    const uint64_t declaredEnd = kHeaderSize + uint64_t{Syncsafe32(data + 6)};
    // Clipping the end to the buffer makes a truncated tag stop its frame walk at the buffer's end
    // instead of reading past it.
    layout.end = static_cast<size_t>(declaredEnd < size ? declaredEnd : size);
    layout.framesStart = kHeaderSize;
    if (data[5] & 0x40) {
        // Extended header: its size excludes the size field in 2.3 and
        // includes it (syncsafe) in 2.4.
        if (layout.end < kHeaderSize + 4) return std::nullopt;
        const uint64_t extended = layout.version == 4 ? uint64_t{Syncsafe32(data + 10)}
                                                      : uint64_t{BigEndian32(data + 10)} + 4;
        // Ensures framesStart never passes end.
        if (extended > layout.end - kHeaderSize) return std::nullopt;
        layout.framesStart = kHeaderSize + static_cast<size_t>(extended);
    }
    return layout;
}

void ForEachFrame(const uint8_t* data, size_t offset, size_t end, bool syncsafeSizes,
                  const std::function<bool(const Frame&)>& visit) {
    // The offset <= end test runs first so the subtraction cannot wrap.
    while (offset <= end && end - offset >= kFrameHeaderSize) {
        const uint8_t* head = data + offset;
        // A zero byte where an id should start marks padding.
        if (head[0] == 0) return;
        const uint32_t frameSize = syncsafeSizes ? Syncsafe32(head + 4) : BigEndian32(head + 4);
        // The whole frame must fit before end. The subtraction is safe because the loop condition
        // already guarantees at least ten bytes remain.
        if (frameSize == 0 || frameSize > end - offset - kFrameHeaderSize) return;
        Frame frame;
        // id and body point into data, so a Frame is only valid while that buffer lives.
        frame.id = std::string_view(reinterpret_cast<const char*>(head), 4);
        frame.body = head + kFrameHeaderSize;
        frame.size = frameSize;
        if (!visit(frame)) return;
        offset += kFrameHeaderSize + frameSize;
    }
}

bool ForEachTagFrame(const uint8_t* data, size_t size, const std::function<bool(const Frame&)>& visit) {
    const auto layout = ReadLayout(data, size);
    if (!layout) return false;
    ForEachFrame(data, layout->framesStart, layout->end, layout->syncsafeSizes, visit);
    // True means the layout was usable, even if no frame was visited.
    return true;
}

std::string DecodeText(const uint8_t* body, size_t size) {
    if (!body || size == 0) return {};
    return DecodeEncoded(body[0], body + 1, size - 1);
}

std::string DecodeComment(const uint8_t* body, size_t size) {
    // encoding (1) + language (3) + description + terminator + text
    if (!body || size < 4) return {};
    const uint8_t encoding = body[0];
    size_t p = 4;
    if (encoding == 0 || encoding == 3) {
        while (p < size && body[p] != 0) ++p;
        if (p >= size) return {};
        p += 1;
    } else if (encoding == 1 || encoding == 2) {
        while (p + 1 < size && (body[p] != 0 || body[p + 1] != 0)) p += 2;
        if (p + 1 >= size) return {};
        p += 2;
    } else {
        return {};
    }
    // Example: body 00 "eng" 00 "Hi" gives p = 5 and the text "Hi".
    return DecodeEncoded(encoding, body + p, size - p);
}

std::string FindFrameText(const uint8_t* data, size_t size, std::string_view frameId) {
    std::string text;
    ForEachTagFrame(data, size, [&](const Frame& frame) {
        // Returning false ends the walk, so only the first matching frame is decoded. An absent
        // frame leaves the text empty.
        if (frame.id != frameId) return true;
        text = frameId == "COMM" ? DecodeComment(frame.body, frame.size) : DecodeText(frame.body, frame.size);
        return false;
    });
    return text;
}

std::optional<Id3v1> ParseId3v1(const uint8_t* data, size_t size) {
    if (!data || size < 128 || std::memcmp(data, "TAG", 3) != 0) return std::nullopt;
    Id3v1 tag;
    // ID3v1.1 layout: a zero at byte 125 followed by a nonzero byte 126 marks a track number,
    // which shortens the comment to 28 bytes.
    const bool hasTrack = data[125] == 0 && data[126] != 0;
    tag.title = Id3v1Field(data + 3, 30);
    tag.artist = Id3v1Field(data + 33, 30);
    tag.album = Id3v1Field(data + 63, 30);
    tag.year = Id3v1Field(data + 93, 4);
    tag.comment = Id3v1Field(data + 97, hasTrack ? 28 : 30);
    tag.track = hasTrack ? data[126] : 0;
    tag.genre = data[127];
    return tag;
}

std::string GenreName(int index) {
    // Negative indexes and indexes of 80 or more give an empty string.
    if (index < 0 || static_cast<size_t>(index) >= kGenres.size()) return {};
    return kGenres[static_cast<size_t>(index)];
}

std::string GenreWindowText(int index) {
    if (index < 0 || index >= kWindowGenreLimit) return {};
    if (static_cast<size_t>(index) < kWindowGenreNames) return kGenres[static_cast<size_t>(index)];
    // Example: 5 gives "Funk", 20 gives "20" and 192 gives an empty string.
    return std::to_string(index);
}

}  // namespace tl::id3
