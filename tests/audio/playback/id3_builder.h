#pragma once
// Builds ID3v2 and ID3v1 blocks byte by byte for the reader tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tl::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void PutBigEndian(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

inline void PutSyncsafe(Bytes& b, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7) b.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

// A frame: id, size (syncsafe for version 4), two flag bytes, body.
inline Bytes Frame(const std::string& id, const Bytes& body, int version = 3) {
    Bytes b = ToBytes(id);
    if (version == 4)
        PutSyncsafe(b, static_cast<uint32_t>(body.size()));
    else
        PutBigEndian(b, static_cast<uint32_t>(body.size()));
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A text frame body: encoding byte then raw text bytes.
inline Bytes TextBody(uint8_t encoding, const Bytes& text) {
    Bytes b{encoding};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

inline Bytes Latin1Body(const std::string& text) { return TextBody(0, ToBytes(text)); }

// UTF-16 code units of ASCII/BMP text, with or without a byte-order mark.
inline Bytes Utf16(const std::u16string& text, bool bigEndian, bool mark) {
    Bytes b;
    auto put = [&](char16_t u) {
        if (bigEndian) {
            b.push_back(static_cast<uint8_t>(u >> 8));
            b.push_back(static_cast<uint8_t>(u & 0xFF));
        } else {
            b.push_back(static_cast<uint8_t>(u & 0xFF));
            b.push_back(static_cast<uint8_t>(u >> 8));
        }
    };
    if (mark) put(0xFEFF);
    for (char16_t u : text) put(u);
    return b;
}

// A whole tag: header (version, flags, syncsafe size), optional extended
// header bytes, frames, padding.
inline Bytes Tag(int version, const std::vector<Bytes>& frames, size_t padding = 0,
                 const Bytes& extendedHeader = {}) {
    Bytes body = extendedHeader;
    for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), padding, 0);
    Bytes b = ToBytes("ID3");
    b.push_back(static_cast<uint8_t>(version));
    b.push_back(0);
    b.push_back(extendedHeader.empty() ? 0 : 0x40);
    PutSyncsafe(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A CHAP frame body: element id, times in ms, offsets, sub-frames.
inline Bytes ChapBody(const std::string& elementId, uint32_t startMs, uint32_t endMs,
                      const std::vector<Bytes>& subFrames) {
    Bytes b = ToBytes(elementId);
    b.push_back(0);
    PutBigEndian(b, startMs);
    PutBigEndian(b, endMs);
    PutBigEndian(b, 0xFFFFFFFF);
    PutBigEndian(b, 0xFFFFFFFF);
    for (const Bytes& f : subFrames) b.insert(b.end(), f.begin(), f.end());
    return b;
}

// A 128-byte ID3v1 block; fields are written as given (no padding added
// beyond zero fill) unless `pad` asks for spaces.
struct V1Fields {
    std::string title, artist, album, year, comment;
    int track = -1;  // -1: ID3v1.0 (comment may use all 30 bytes)
    uint8_t genre = 255;
    char pad = '\0';
};
inline Bytes Id3v1Block(const V1Fields& f) {
    Bytes b(128, static_cast<uint8_t>(f.pad));
    b[0] = 'T'; b[1] = 'A'; b[2] = 'G';
    auto put = [&](size_t at, size_t len, const std::string& s) {
        for (size_t i = 0; i < len; ++i) b[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : static_cast<uint8_t>(f.pad);
    };
    put(3, 30, f.title);
    put(33, 30, f.artist);
    put(63, 30, f.album);
    put(93, 4, f.year);
    put(97, 30, f.comment);
    if (f.track >= 0) {
        b[125] = 0;
        b[126] = static_cast<uint8_t>(f.track);
    }
    b[127] = f.genre;
    return b;
}

}  // namespace tl::test
