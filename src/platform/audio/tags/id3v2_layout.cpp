#include "platform/audio/tags/id3v2_layout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace tl::audio {
namespace {

uint32_t Syncsafe(const unsigned char* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
           uint32_t(p[3] & 0x7F);
}

uint32_t Plain(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsFrameIdChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One frame header inside [pos, end): its body range. False at padding, a
// bad id or a frame that does not fit.
struct FrameAt {
    std::string_view id;
    size_t bodyStart = 0;
    size_t bodyEnd = 0;
};

bool ReadFrame(std::string_view tag, size_t pos, size_t end, int version, FrameAt& frame) {
    const size_t headerSize = version == 2 ? 6 : 10;
    const size_t idSize = version == 2 ? 3 : 4;
    if (pos + headerSize > end || pos + headerSize > tag.size()) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(tag.data() + pos);
    for (size_t i = 0; i < idSize; ++i)
        if (!IsFrameIdChar(h[i])) return false;
    uint64_t size = version == 2 ? (uint32_t(h[3]) << 16) | (uint32_t(h[4]) << 8) | h[5]
                    : version == 4 ? Syncsafe(h + 4)
                                   : Plain(h + 4);
    if (pos + headerSize + size > end) return false;
    frame.id = tag.substr(pos, idSize);
    frame.bodyStart = pos + headerSize;
    frame.bodyEnd = frame.bodyStart + size;
    return true;
}

// Where the frames begin: after the header and any extended header.
size_t FramesStart(std::string_view tag, int version, bool extended) {
    if (!extended || tag.size() < 14) return 10;
    const auto* p = reinterpret_cast<const unsigned char*>(tag.data() + 10);
    // v2.4 counts the extended header itself (syncsafe); v2.3 does not.
    return version == 4 ? 10 + Syncsafe(p) : 14 + Plain(p);
}

// The embedded frames of a CHAP or CTOC body start after its element id
// (and, for CTOC, its flags, entry count and child ids).
size_t EmbeddedStart(std::string_view tag, const FrameAt& frame) {
    size_t p = frame.bodyStart;
    while (p < frame.bodyEnd && tag[p] != '\0') ++p;
    ++p;  // the NUL
    if (frame.id == "CHAP") return p + 16;
    if (p + 2 > frame.bodyEnd) return frame.bodyEnd;
    const int children = static_cast<unsigned char>(tag[p + 1]);
    p += 2;
    for (int i = 0; i < children && p < frame.bodyEnd; ++i) {
        while (p < frame.bodyEnd && tag[p] != '\0') ++p;
        ++p;
    }
    return p;
}

}  // namespace

Id3v2Start FindId3v2Start(const std::string& path) {
    Id3v2Start result;
    std::ifstream f(path, std::ios::binary);
    char header[10] = {};
    if (!f.read(header, sizeof header) || std::string_view(header, 3) != "ID3") return result;
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    if (h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) return result;
    result.present = true;
    result.declaredEnd = 10 + uint64_t(Syncsafe(h + 6)) + ((h[5] & 0x10) ? 10 : 0);
    result.audioStart = result.declaredEnd;
    f.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(f.tellg());
    if (result.declaredEnd <= fileSize) return result;

    // The header lies: the audio starts after the last frame really there.
    // Only frame headers are read, one at a time.
    result.sizeLies = true;
    const int version = h[3];
    auto readAt = [&](uint64_t at, size_t count) {
        std::string bytes(count, '\0');
        f.clear();
        f.seekg(std::streamoff(at));
        f.read(bytes.data(), std::streamsize(count));
        bytes.resize(size_t(f.gcount()));
        return bytes;
    };
    uint64_t pos = FramesStart(readAt(0, 14), version, (h[5] & 0x40) != 0);
    FrameAt frame;
    for (;;) {
        const std::string head = readAt(pos, 10);
        // Offsets inside `head` are relative to pos; the end is the file's.
        if (pos >= fileSize || !ReadFrame(head, 0, size_t(std::min<uint64_t>(fileSize - pos, SIZE_MAX)), version, frame))
            break;
        pos += frame.bodyEnd;
    }
    // Skip zero padding, a block at a time.
    for (;;) {
        const std::string block = readAt(pos, 4096);
        size_t zeros = 0;
        while (zeros < block.size() && block[zeros] == '\0') ++zeros;
        pos += zeros;
        if (zeros < 4096) break;
    }
    result.audioStart = std::min<uint64_t>(pos, fileSize);
    return result;
}

bool Id3v2ChaptersSane(std::string_view tag) {
    if (tag.size() < 10 || tag.substr(0, 3) != "ID3") return true;
    const auto* h = reinterpret_cast<const unsigned char*>(tag.data());
    const int version = h[3];
    struct Range {
        size_t start, end;
        int depth;
    };
    // An explicit stack: this walk must not recurse as deep as the tag does.
    std::vector<Range> pending{{FramesStart(tag, version, (h[5] & 0x40) != 0), tag.size(), 0}};
    int chapterFrames = 0;
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        FrameAt frame;
        for (size_t pos = range.start; ReadFrame(tag, pos, range.end, version, frame); pos = frame.bodyEnd) {
            if (frame.id != "CHAP" && frame.id != "CTOC") continue;
            if (++chapterFrames > kMaxId3ChapterFrames || range.depth + 1 > kMaxId3ChapterDepth) return false;
            const size_t embedded = EmbeddedStart(tag, frame);
            if (embedded < frame.bodyEnd) pending.push_back({embedded, frame.bodyEnd, range.depth + 1});
        }
    }
    return true;
}

}  // namespace tl::audio
