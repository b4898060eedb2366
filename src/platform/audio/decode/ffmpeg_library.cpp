/*
 * Gives the FFmpeg libraries two lifetimes: in a TL_FFMPEG_ON_DEMAND build it names the four
 * shared objects, loads them on request or on a preload worker, and defines every FFmpeg function
 * the readers call as a wrapper that forwards to the loaded library. In other builds, loading
 * reports success at once and the preload is a no-op. The wrappers go through one shared Libraries
 * object, so the worker started by StartFfmpegPreload and a later LoadFfmpeg call act on the same
 * load. Each wrapper names the library that holds the function and the value it returns when that
 * function cannot be had.
 */
#include "platform/audio/decode/ffmpeg_library.h"

#include <thread>

#ifdef TL_FFMPEG_ON_DEMAND
#include <cerrno>
#include <string>

#include "platform/audio/decode/ffmpeg_compat.h"
#include "platform/ondemand/library.h"
#endif

namespace tl::audio {

namespace {

// Function-local static, so the thread object exists before the first start or join in either
// build. A default-constructed std::thread is not joinable, so joining before any start does
// nothing.
std::thread& PreloadThread() {
    static std::thread t;
    return t;
}

}  // namespace

#ifdef TL_FFMPEG_ON_DEMAND

// These enumerators index the list built in Ffmpeg(), so their order must match it: kUtil is 0 for
// avutil, up to kFormat as 3 for avformat.
enum FfmpegLibrary { kUtil, kSwresample, kCodec, kFormat };

// The soname carries the major version of the headers compiled against, so only an ABI-compatible
// library is loaded. For example, SoName("avutil", N) gives "libavutil.so.N".
static std::string SoName(const char* name, int major) {
    return "lib" + std::string(name) + ".so." + std::to_string(major);
}

// Built on first call, and C++ makes that initialisation safe when several threads call at once.
// The preload worker and the wrappers therefore share this one instance.
static ondemand::Libraries& Ffmpeg() {
    static ondemand::Libraries libs({SoName("avutil", LIBAVUTIL_VERSION_MAJOR),
                                     SoName("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                     SoName("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                     SoName("avformat", LIBAVFORMAT_VERSION_MAJOR)});
    return libs;
}

bool LoadFfmpeg() { return Ffmpeg().Load(); }

void StartFfmpegPreload() {
    std::thread& t = PreloadThread();
    // Assigning to a joinable std::thread would call std::terminate. The check also keeps a second
    // call from starting a second worker until JoinFfmpegPreload has joined the first.
    if (!t.joinable()) t = std::thread([] { LoadFfmpeg(); });
}

#else

// Here the libraries are linked with the program, so there is nothing to load.
bool LoadFfmpeg() { return true; }
void StartFfmpegPreload() {}

#endif

void JoinFfmpegPreload() {
    std::thread& t = PreloadThread();
    if (t.joinable()) t.join();
}

}  // namespace tl::audio

#ifdef TL_FFMPEG_ON_DEMAND

// The FFmpeg functions the program calls (built with hidden visibility).
#define TL_FFMPEG_CALL(library, name, failure, ...) \
    TL_ONDEMAND_CALL(tl::audio::Ffmpeg(), tl::audio::library, name, failure, __VA_ARGS__)
// The variant for functions returning void, which have no failure value to give back.
#define TL_FFMPEG_VOID(library, name, ...) TL_ONDEMAND_VOID(tl::audio::Ffmpeg(), tl::audio::library, name, __VA_ARGS__)

// AVERROR turns the positive errno into a negative code. The int wrappers return it when their
// library is unavailable, so callers' "< 0" checks treat that as an ordinary failure.
constexpr int kMissing = AVERROR(ENOSYS);

extern "C" {

// libavutil
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    // Wrappers with an int result fail with kMissing, and those with a pointer result fail with
    // nullptr, matching how FFmpeg itself reports errors.
    TL_FFMPEG_CALL(kUtil, av_channel_layout_copy, kMissing, dst, src);
}
void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    TL_FFMPEG_VOID(kUtil, av_channel_layout_default, layout, channels);
}
void av_channel_layout_uninit(AVChannelLayout* layout) { TL_FFMPEG_VOID(kUtil, av_channel_layout_uninit, layout); }
void av_dict_free(AVDictionary** m) { TL_FFMPEG_VOID(kUtil, av_dict_free, m); }
AVDictionaryEntry* av_dict_get(const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags) {
    // A null result here reads the same as "no such entry", so a missing library looks like an
    // empty dictionary.
    TL_FFMPEG_CALL(kUtil, av_dict_get, nullptr, m, key, prev, flags);
}
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
    TL_FFMPEG_CALL(kUtil, av_dict_set, kMissing, pm, key, value, flags);
}
AVFrame* av_frame_alloc() { TL_FFMPEG_CALL(kUtil, av_frame_alloc, nullptr); }
void av_frame_free(AVFrame** frame) { TL_FFMPEG_VOID(kUtil, av_frame_free, frame); }
void av_frame_unref(AVFrame* frame) { TL_FFMPEG_VOID(kUtil, av_frame_unref, frame); }
void av_free(void* ptr) { TL_FFMPEG_VOID(kUtil, av_free, ptr); }
int av_opt_get(void* obj, const char* name, int flags, uint8_t** out) {
    TL_FFMPEG_CALL(kUtil, av_opt_get, kMissing, obj, name, flags, out);
}
// Both rescale calls have no error value and return 0 when unavailable.
int64_t av_rescale(int64_t a, int64_t b, int64_t c) { TL_FFMPEG_CALL(kUtil, av_rescale, 0, a, b, c); }
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) { TL_FFMPEG_CALL(kUtil, av_rescale_q, 0, a, bq, cq); }

// libswresample
int swr_alloc_set_opts2(SwrContext** ps, AVChannelLayout* outLayout, AVSampleFormat outFormat, int outRate,
                        AVChannelLayout* inLayout, AVSampleFormat inFormat, int inRate, int logOffset,
                        void* logContext) {
    TL_FFMPEG_CALL(kSwresample, swr_alloc_set_opts2, kMissing, ps, outLayout, outFormat, outRate, inLayout, inFormat,
                   inRate, logOffset, logContext);
}
int swr_convert(SwrContext* s, uint8_t** out, int outCount, const uint8_t** in, int inCount) {
    TL_FFMPEG_CALL(kSwresample, swr_convert, kMissing, s, out, outCount, in, inCount);
}
void swr_free(SwrContext** s) { TL_FFMPEG_VOID(kSwresample, swr_free, s); }
int swr_get_out_samples(SwrContext* s, int inSamples) {
    TL_FFMPEG_CALL(kSwresample, swr_get_out_samples, kMissing, s, inSamples);
}
int swr_init(SwrContext* s) { TL_FFMPEG_CALL(kSwresample, swr_init, kMissing, s); }

// libavcodec
AVPacket* av_packet_alloc() { TL_FFMPEG_CALL(kCodec, av_packet_alloc, nullptr); }
void av_packet_free(AVPacket** pkt) { TL_FFMPEG_VOID(kCodec, av_packet_free, pkt); }
void av_packet_unref(AVPacket* pkt) { TL_FFMPEG_VOID(kCodec, av_packet_unref, pkt); }
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    TL_FFMPEG_CALL(kCodec, avcodec_alloc_context3, nullptr, codec);
}
const AVCodecDescriptor* avcodec_descriptor_get(AVCodecID id) {
    TL_FFMPEG_CALL(kCodec, avcodec_descriptor_get, nullptr, id);
}
// A null decoder here makes FfmpegStream::OpenCodec fail, and ResetDecodeState then falls back to
// flushing the old codec.
const AVCodec* avcodec_find_decoder(AVCodecID id) { TL_FFMPEG_CALL(kCodec, avcodec_find_decoder, nullptr, id); }
void avcodec_flush_buffers(AVCodecContext* c) { TL_FFMPEG_VOID(kCodec, avcodec_flush_buffers, c); }
void avcodec_free_context(AVCodecContext** c) { TL_FFMPEG_VOID(kCodec, avcodec_free_context, c); }
int avcodec_open2(AVCodecContext* c, const AVCodec* codec, AVDictionary** options) {
    TL_FFMPEG_CALL(kCodec, avcodec_open2, kMissing, c, codec, options);
}
int avcodec_parameters_to_context(AVCodecContext* c, const AVCodecParameters* par) {
    TL_FFMPEG_CALL(kCodec, avcodec_parameters_to_context, kMissing, c, par);
}
// When unavailable, kMissing is neither 0, AVERROR_EOF nor EAGAIN, so DecodeMore counts it as a
// damaged frame until its error limit ends decoding with Error.
int avcodec_receive_frame(AVCodecContext* c, AVFrame* frame) {
    TL_FFMPEG_CALL(kCodec, avcodec_receive_frame, kMissing, c, frame);
}
int avcodec_send_packet(AVCodecContext* c, const AVPacket* pkt) {
    TL_FFMPEG_CALL(kCodec, avcodec_send_packet, kMissing, c, pkt);
}

// libavformat
int av_find_best_stream(AVFormatContext* ic, AVMediaType type, int wanted, int related, const AVCodec** decoder,
                        int flags) {
    TL_FFMPEG_CALL(kFormat, av_find_best_stream, kMissing, ic, type, wanted, related, decoder, flags);
}
// When unavailable, kMissing is negative, so DecodeMore treats it as end of input and sends the
// flush packet.
int av_read_frame(AVFormatContext* s, AVPacket* pkt) { TL_FFMPEG_CALL(kFormat, av_read_frame, kMissing, s, pkt); }
int av_seek_frame(AVFormatContext* s, int stream, int64_t timestamp, int flags) {
    TL_FFMPEG_CALL(kFormat, av_seek_frame, kMissing, s, stream, timestamp, flags);
}
AVFormatContext* avformat_alloc_context() { TL_FFMPEG_CALL(kFormat, avformat_alloc_context, nullptr); }
void avformat_close_input(AVFormatContext** s) { TL_FFMPEG_VOID(kFormat, avformat_close_input, s); }
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
    TL_FFMPEG_CALL(kFormat, avformat_find_stream_info, kMissing, ic, options);
}
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* format, AVDictionary** options) {
    TL_FFMPEG_CALL(kFormat, avformat_open_input, kMissing, ps, url, format, options);
}
int avformat_seek_file(AVFormatContext* s, int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags) {
    TL_FFMPEG_CALL(kFormat, avformat_seek_file, kMissing, s, stream, minTs, ts, maxTs, flags);
}
int avio_closep(AVIOContext** s) { TL_FFMPEG_CALL(kFormat, avio_closep, kMissing, s); }
// FFmpeg returns null to end the protocol walk, so a missing avformat shows as an empty protocol
// list.
const char* avio_enum_protocols(void** opaque, int output) {
    TL_FFMPEG_CALL(kFormat, avio_enum_protocols, nullptr, opaque, output);
}
int avio_open2(AVIOContext** s, const char* url, int flags, const AVIOInterruptCB* callback, AVDictionary** options) {
    TL_FFMPEG_CALL(kFormat, avio_open2, kMissing, s, url, flags, callback, options);
}

}  // extern "C"

#endif
