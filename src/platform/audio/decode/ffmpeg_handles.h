#pragma once
// Owners for the FFmpeg handles used by the format readers.

#include <memory>

#include "platform/audio/decode/ffmpeg_compat.h"

namespace tl::audio {

template <auto Release>
struct CallRelease {
    template <class T>
    void operator()(T* handle) const noexcept { Release(handle); }
};
template <class T, auto Release>
using CHandle = std::unique_ptr<T, CallRelease<Release>>;

// FFmpeg frees through T** and nulls it; adapt that once, here.
inline void CloseInput(AVFormatContext* c) noexcept { avformat_close_input(&c); }
inline void FreeCodec(AVCodecContext* c) noexcept { avcodec_free_context(&c); }
inline void FreePacket(AVPacket* p) noexcept { av_packet_free(&p); }
inline void FreeFrame(AVFrame* f) noexcept { av_frame_free(&f); }
inline void FreeSwr(SwrContext* s) noexcept { swr_free(&s); }
inline void FreeDict(AVDictionary* d) noexcept { av_dict_free(&d); }

using FormatContextPtr = CHandle<AVFormatContext, &CloseInput>;
using CodecContextPtr = CHandle<AVCodecContext, &FreeCodec>;
using PacketPtr = CHandle<AVPacket, &FreePacket>;
using FramePtr = CHandle<AVFrame, &FreeFrame>;
using SwrPtr = CHandle<SwrContext, &FreeSwr>;

// An AVDictionary of options; FFmpeg's calls take its address.
class DictOptions {
public:
    DictOptions() = default;
    ~DictOptions() { av_dict_free(&dict_); }
    DictOptions(const DictOptions&) = delete;
    DictOptions& operator=(const DictOptions&) = delete;
    void Set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    AVDictionary** Address() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

}  // namespace tl::audio
