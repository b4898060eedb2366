/*
 * Builds the tag blocks a caller asks for by BASS tag kind. ID3v1 and ID3v2 come straight from the
 * file's bytes; the Ogg, APE, MP4, WMA and RIFF INFO lists come from TagLib. Each list is
 * flattened into NUL-ended "key=value" entries with a final NUL. Get builds each kind once under a
 * mutex and remembers both the block and whether it exists. TagLib is opened at most once per
 * FileTags, on the first list kind asked for. An ID3v2 tag whose chapter frames nest too deep or
 * repeat too often keeps the file from TagLib entirely.
 */
#include "platform/audio/tags/tags_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include "platform/audio/tags/id3v2_layout.h"

namespace tl::audio {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// 64 MiB.
constexpr uint64_t kMaxId3v2Bytes = 64u << 20;  // larger claims are treated as damaged

void AppendXiph(const TagLib::Ogg::XiphComment* xiph, Entries& out) {
    if (!xiph) return;
    const TagLib::Ogg::FieldListMap& fields = xiph->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        for (const auto& value : it->second) out.push_back({it->first.to8Bit(true), value.to8Bit(true)});
    }
}

void AppendProperties(const TagLib::PropertyMap& map, Entries& out) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        for (const auto& value : it->second) out.push_back({it->first.to8Bit(true), value.to8Bit(true)});
    }
}

void AppendApe(const TagLib::APE::Tag* ape, Entries& out) {
    if (!ape) return;
    const TagLib::APE::ItemListMap& items = ape->itemListMap();
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->second.type() != TagLib::APE::Item::Text) continue;
        const std::string key = it->second.key().to8Bit(true);
        for (const auto& value : it->second.values()) out.push_back({key, value.to8Bit(true)});
    }
}

// With fromEnd, offset counts back from the end of the file: ReadId3v1 asks for the 128 bytes that
// start 128 bytes before the end. A range that does not fit the file fails, so a file under 128
// bytes has no ID3v1.
bool ReadRange(const std::string& path, int64_t offset, size_t size, std::string& out, bool fromEnd) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const int64_t fileSize = f.tellg();
    const int64_t start = fromEnd ? fileSize - offset : offset;
    if (start < 0 || start + int64_t(size) > fileSize) return false;
    f.seekg(start);
    out.resize(size);
    f.read(out.data(), std::streamsize(size));
    return bool(f);
}

bool ReadId3v1(const std::string& path, std::string& block) {
    return ReadRange(path, 128, 128, block, true) && block.compare(0, 3, "TAG") == 0;
}

bool ReadId3v2(const std::string& path, std::string& block) {
    std::string header;
    if (!ReadRange(path, 0, 10, header, false) || header.compare(0, 3, "ID3") != 0) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    // A version or revision byte of 0xFF, or a size byte with its high bit set, means the header
    // is not taken as ID3v2.
    if (h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80) return false;
    // Syncsafe: 7 bits per byte. Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the block is
    // 267 bytes, or 277 with a footer.
    uint64_t size = (uint64_t(h[6]) << 21) | (uint64_t(h[7]) << 14) | (uint64_t(h[8]) << 7) | h[9];
    size += 10;
    if (h[5] & 0x10) size += 10;  // footer present
    if (size > kMaxId3v2Bytes) return false;
    if (ReadRange(path, 0, size_t(size), block, false)) return true;
    // A tag that claims more than the file holds: give what is there, padded
    // with zeros to the size its header states, because readers of the block
    // get no length beyond that header.
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file, which is shorter than the claimed size, which is at most 64 MiB.
    block.assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (block.size() < 10) return false;
    block.resize(size_t(size), '\0');
    return true;
}

}  // namespace

// {ARTIST, A} and {TITLE, B} give "ARTIST=A\0TITLE=B\0\0".
std::string BuildTagList(const Entries& entries) {
    std::string block;
    for (const auto& [k, v] : entries) {
        block += k;
        block += '=';
        // A NUL inside a value would end the entry early; cut it there.
        block += v.substr(0, v.find('\0'));
        block += '\0';
    }
    block += '\0';
    return block;
}

// A start of 3723.5 s is 3723500 ms, which becomes "01:02:03.500" under CHAPTER001, with the title
// under CHAPTER001NAME. Negative starts count as 0.
Entries ChapterEntries(const std::vector<ContainerChapter>& chapters) {
    Entries out;
    for (size_t i = 0; i < chapters.size(); ++i) {
        long ms = std::lround(std::max(0.0, chapters[i].startSeconds) * 1000.0);
        char key[32], clock[32];
        std::snprintf(key, sizeof key, "CHAPTER%03zu", i + 1);
        std::snprintf(clock, sizeof clock, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, (ms / 60000) % 60,
                      (ms / 1000) % 60, ms % 1000);
        out.push_back({key, clock});
        if (!chapters[i].title.empty()) out.push_back({std::string(key) + "NAME", chapters[i].title});
    }
    return out;
}

FileTags::FileTags(std::string path, Entries extraOgg) : path_(std::move(path)), extraOgg_(std::move(extraOgg)) {}

namespace {

// TagLib parses chapter frames inside chapter frames recursively: a tag
// nested thousands deep would overflow the stack. Such a tag never reaches it.
bool TagLibMayRead(const std::string& path) {
    std::string header;
    // Files that do not begin with "ID3" go to TagLib unchecked.
    if (!ReadRange(path, 0, 10, header, false) || header.compare(0, 3, "ID3") != 0) return true;
    const Id3v2Start id3 = FindId3v2Start(path);
    if (!id3.present) return true;
    std::ifstream f(path, std::ios::binary);
    f.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(f.tellg());
    // Reads only up to the declared end or the file's end, whichever comes first.
    std::string tag(size_t(std::min(id3.declaredEnd, fileSize)), '\0');
    f.seekg(0);
    f.read(tag.data(), std::streamsize(tag.size()));
    tag.resize(size_t(f.gcount()));
    return Id3v2ChaptersSane(tag);
}

}  // namespace

void FileTags::ReadTagLibLists() {
    // Set first, so a skipped or failed TagLib read is not tried again.
    listsRead_ = true;
    Entries ogg, ape, mp4, wma, riff;
    bool haveXiph = false;
    if (TagLibMayRead(path_)) {
        TagLib::FileRef ref(path_.c_str(), false);
        TagLib::File* file = ref.file();
        if (file && file->isValid()) {
            // Each format fills one list. An MPEG file gives only its APE tag here, since its ID3
            // tags come raw from ReadId3v1 and ReadId3v2.
            if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
                AppendXiph(f->tag(), ogg);
                haveXiph = f->tag() != nullptr;
            } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
                AppendXiph(f->tag(), ogg);
                haveXiph = f->tag() != nullptr;
            } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
                AppendXiph(f->tag(), ogg);
                haveXiph = f->tag() != nullptr;
            } else if (auto* f = dynamic_cast<TagLib::Ogg::Speex::File*>(file)) {
                AppendXiph(f->tag(), ogg);
                haveXiph = f->tag() != nullptr;
            } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
                if (f->hasXiphComment()) {
                    AppendXiph(f->xiphComment(), ogg);
                    haveXiph = true;
                }
            } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
                if (f->hasAPETag()) AppendApe(f->APETag(), ape);
            } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
                if (f->hasAPETag()) AppendApe(f->APETag(), ape);
            } else if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
                if (f->hasAPETag()) AppendApe(f->APETag(), ape);
            } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
                if (f->hasMP4Tag()) AppendProperties(f->tag()->properties(), mp4);
            } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
                if (f->tag()) AppendProperties(f->tag()->properties(), wma);
            } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
                if (f->hasInfoTag()) AppendProperties(f->InfoTag()->properties(), riff);
            }
        }
    }
    // extraOgg_ stands in when no Xiph comment was found, including when TagLib was skipped or
    // failed. A Xiph comment that exists but is empty leaves the Ogg list empty.
    if (!haveXiph) ogg = extraOgg_;
    // Empty lists are not stored, so Build reports those kinds as absent.
    if (!ogg.empty()) lists_[BASS_TAG_OGG] = BuildTagList(ogg);
    if (!ape.empty()) lists_[BASS_TAG_APE] = BuildTagList(ape);
    if (!mp4.empty()) lists_[BASS_TAG_MP4] = BuildTagList(mp4);
    if (!wma.empty()) lists_[BASS_TAG_WMA] = BuildTagList(wma);
    if (!riff.empty()) lists_[BASS_TAG_RIFF_INFO] = BuildTagList(riff);
}

bool FileTags::Build(DWORD kind, std::string& block) {
    switch (kind) {
    case BASS_TAG_ID3: return ReadId3v1(path_, block);
    case BASS_TAG_ID3V2: return ReadId3v2(path_, block);
    case BASS_TAG_OGG:
    case BASS_TAG_APE:
    case BASS_TAG_MP4:
    case BASS_TAG_WMA:
    case BASS_TAG_RIFF_INFO: {
        if (!listsRead_) ReadTagLibLists();
        auto it = lists_.find(kind);
        if (it == lists_.end()) return false;
        block = it->second;
        return true;
    }
    default: return false;
    }
}

// The first call for a kind builds it and records the result, a miss included, so later calls only
// look it up. The lock also covers the one TagLib read.
const char* FileTags::Get(DWORD kind) {
    std::lock_guard<std::mutex> g(lock_);
    auto known = present_.find(kind);
    if (known == present_.end()) {
        std::string block;
        bool ok = Build(kind, block);
        present_[kind] = ok;
        if (ok) blocks_[kind] = std::move(block);
        known = present_.find(kind);
    }
    return known->second ? blocks_[kind].data() : nullptr;
}

}  // namespace tl::audio
