#pragma once
// FFmpeg version differences, in one place: the channel-layout API (FFmpeg
// 5.1 replaced `channels`/`channel_layout` with AVChannelLayout) and the
// matching resampler set-up.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#define TL_FFMPEG_HAS_CH_LAYOUT (LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100))

namespace tl::audio::ffcompat {

inline int CodecChannels(const AVCodecParameters* par) {
#if TL_FFMPEG_HAS_CH_LAYOUT
    return par->ch_layout.nb_channels;
#else
    return par->channels;
#endif
}

inline int FrameChannels(const AVFrame* frame) {
#if TL_FFMPEG_HAS_CH_LAYOUT
    return frame->ch_layout.nb_channels;
#else
    return frame->channels;
#endif
}

// A converter from the frame's format, layout and rate to interleaved float
// with the default layout of `outChannels` at `outRate`. Null on failure.
inline SwrContext* MakeFloatConverter(const AVFrame* frame, int outChannels, int outRate) {
    SwrContext* swr = nullptr;
#if TL_FFMPEG_HAS_CH_LAYOUT
    AVChannelLayout inLayout{};  // av_channel_layout_copy frees what the target held
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
        return nullptr;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) {
        swr_free(&swr);
        return nullptr;
    }
#else
    int64_t inLayout = frame->channel_layout ? int64_t(frame->channel_layout)
                                             : av_get_default_channel_layout(frame->channels);
    swr = swr_alloc_set_opts(nullptr, av_get_default_channel_layout(outChannels), AV_SAMPLE_FMT_FLT, outRate,
                             inLayout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (!swr) return nullptr;
#endif
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

}  // namespace tl::audio::ffcompat
