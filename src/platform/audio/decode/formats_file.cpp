// The FFmpeg file reader: local files of every format FFmpeg decodes, gated
// by format family, with TagLib tags and container chapters.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "platform/audio/decode/ffmpeg_stream.h"
#include "platform/audio/decode/formats.h"
#include "platform/audio/tags/id3v2_layout.h"
#include "platform/audio/tags/tags_reader.h"

namespace tl::audio {
namespace {

// Tags and chapters of containers without Vorbis comments, for BASS_TAG_OGG.
std::vector<std::pair<std::string, std::string>> ContainerOggEntries(const AVFormatContext* input) {
    std::vector<ContainerChapter> chapters;
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* ch = input->chapters[i];
        ContainerChapter c;
        c.startSeconds = ch->start * av_q2d(ch->time_base);
        if (const AVDictionaryEntry* t = av_dict_get(ch->metadata, "title", nullptr, 0)) c.title = t->value;
        chapters.push_back(std::move(c));
    }
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const ContainerChapter& a, const ContainerChapter& b) { return a.startSeconds < b.startSeconds; });
    auto entries = ChapterEntries(chapters);
    // Matroska keeps Vorbis-style tags in the container; TagLib does not read it.
    if (input->iformat && std::strstr(input->iformat->name, "matroska")) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(input->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
            std::string key = e->key;
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            entries.push_back({key, e->value});
        }
    }
    return entries;
}

// VBR for MP3 when the first frame carries a "Xing" or "VBRI" header
// ("Info" marks a CBR file); other lossy codecs except WMA/MP2 vary.
// `audioStart`: the first byte after a leading ID3v2 tag.
bool DetectVbr(const std::string& path, AVCodecID codec, uint64_t audioStart) {
    if (codec == AV_CODEC_ID_MP3) {
        std::ifstream f(path, std::ios::binary);
        f.seekg(std::streamoff(audioStart));
        std::string head(4096, '\0');
        f.read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(f.gcount()));
        return head.find("Xing") != std::string::npos || head.find("VBRI") != std::string::npos;
    }
    switch (codec) {
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_WMALOSSLESS: return true;
    default: return false;
    }
}

uint32_t BE32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The exact length of an MP3 from its Xing/Info frame count and the LAME
// header's encoder delay and padding; false when the file has none.
bool Mp3GaplessLength(const std::string& path, uint64_t audioStart, int64_t& frames) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(audioStart));
    std::string buf(8192, '\0');
    f.read(buf.data(), std::streamsize(buf.size()));
    buf.resize(size_t(f.gcount()));
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    size_t at = 0;
    while (at + 4 <= buf.size() && !(b[at] == 0xFF && (b[at + 1] & 0xE0) == 0xE0)) ++at;
    if (at + 4 > buf.size()) return false;
    const int version = (b[at + 1] >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    const int layer = (b[at + 1] >> 1) & 3;    // 1 = layer III
    if (version == 1 || layer != 1) return false;
    const bool mono = (b[at + 3] >> 6) == 3;
    const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    size_t pos = at + 4 + sideInfo;
    if (pos + 8 > buf.size() || (buf.compare(pos, 4, "Xing") != 0 && buf.compare(pos, 4, "Info") != 0)) return false;
    const uint32_t flags = BE32(b + pos + 4);
    pos += 8;
    if (!(flags & 1) || pos + 4 > buf.size()) return false;
    const int64_t frameCount = BE32(b + pos);
    pos += 4;
    if (flags & 2) pos += 4;
    if (flags & 4) pos += 100;
    if (flags & 8) pos += 4;
    if (pos + 24 > buf.size() || b[pos] == 0) return false;
    const int delay = b[pos + 21] << 4 | b[pos + 22] >> 4;
    const int padding = (b[pos + 22] & 0x0F) << 8 | b[pos + 23];
    const int64_t samplesPerFrame = version == 3 ? 1152 : 576;
    frames = frameCount * samplesPerFrame - delay - padding;
    return frames > 0;
}

class FfmpegFileDecoder : public Decoder {
public:
    FfmpegFileDecoder(std::unique_ptr<FfmpegStream> stream, const std::string& path, DecoderInfo info,
                      float bitrate, bool vbr)
        : stream_(std::move(stream)),
          tags_(path, ContainerOggEntries(stream_->Input())),
          info_(info),
          bitrate_(bitrate),
          vbr_(vbr) {}

    const DecoderInfo& Info() const override { return info_; }
    long Read(float* out, long frames, ReadStatus& status) override { return stream_->Read(out, frames, status); }
    bool SeekFrame(int64_t frame) override { return stream_->SeekFrame(frame); }
    const char* GetTags(DWORD kind) override { return tags_.Get(kind); }
    float Bitrate() const override { return bitrate_; }
    bool IsVbr() const override { return vbr_; }

private:
    std::unique_ptr<FfmpegStream> stream_;
    FileTags tags_;
    DecoderInfo info_;
    float bitrate_;
    bool vbr_;
};

}  // namespace

std::unique_ptr<Decoder> OpenFfmpegFile(const std::string& path, DWORD flags, int& error) {
    // A tag whose header claims more than the file holds would send FFmpeg
    // past the end of the file; the audio after its real frames is read.
    const Id3v2Start id3 = FindId3v2Start(path);
    const uint64_t audioStart = id3.present ? id3.audioStart : 0;
    DictOptions options;
    if (id3.sizeLies) options.Set("skip_initial_bytes", std::to_string(id3.audioStart).c_str());
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, options.Address()) < 0) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    FormatContextPtr input(raw);
    if (input->iformat && input->iformat->name && std::strcmp(input->iformat->name, "libopenmpt") == 0) {
        input.reset();
        return OpenModuleFile(path, flags, error);
    }
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) {
        // A container with streams but no audio holds no sample data for us.
        error = input->nb_streams > 0 && audioIndex == AVERROR_STREAM_NOT_FOUND &&
                        std::strcmp(input->iformat->name, "tty") != 0
                    ? BASS_ERROR_EMPTY
                    : BASS_ERROR_FILEFORM;
        if (audioIndex == AVERROR_DECODER_NOT_FOUND) error = BASS_ERROR_CODEC;
        return nullptr;
    }
    const FormatClass cls = ClassifyInput(input.get(), input->streams[audioIndex]->codecpar);
    if (!ClassAllowed(cls)) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    const AVCodecID codec = input->streams[audioIndex]->codecpar->codec_id;
    const int64_t formatBitrate = input->bit_rate;
    const int64_t streamBitrate = input->streams[audioIndex]->codecpar->bit_rate;
    auto stream = FfmpegStream::Create(std::move(input), error);
    if (!stream) return nullptr;
    int64_t gapless = 0;
    if (codec == AV_CODEC_ID_MP3 && Mp3GaplessLength(path, audioStart, gapless)) stream->SetExactLength(gapless);

    DecoderInfo info;
    info.freq = stream->Rate();
    info.chans = stream->Channels();
    info.ctype = cls.ctype;
    info.origres = stream->BitsPerSample();
    info.lengthFrames = stream->LengthFrames();
    info.seekable = true;
    info.live = false;
    const bool vbr = DetectVbr(path, codec, audioStart);
    float kbps = float(streamBitrate > 0 ? streamBitrate : formatBitrate) / 1000.0f;
    if (vbr && formatBitrate > 0) kbps = float(formatBitrate) / 1000.0f;  // the file's average
    return std::make_unique<FfmpegFileDecoder>(std::move(stream), path, info, kbps, vbr);
}

}  // namespace tl::audio
