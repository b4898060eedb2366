// Reading impulse responses through the audio layer's decode streams, and
// the convolution procedure on the output stream.

#include <cstdio>
#include <memory>
#include <vector>

#include "audio/effects/convolution.h"
#include "audio/effects/effect_chain.h"
#include "audio/effects/effect_params.h"
#include "audio/effects/limiter.h"
#include "platform/audio/bass.h"
#include "platform/audio/mix/dsp_chain.h"

namespace tl {
namespace {

// Owns the engine. g_convolutionLive stays null until the first TheConvolutionEngine call, so
// ConvolutionProc and RequestConvolutionClear do nothing before then.
std::unique_ptr<ConvolutionEngine> g_convolution;  // made on first use, kept until exit
std::atomic<ConvolutionEngine*> g_convolutionLive{nullptr};
// Keeps the convolution's output within full scale whatever the response.
PeakLimiter g_limiter;

// A decode stream, freed with its owner.
class DecodeStream {
public:
    // A handle of 0 means the create call failed, and the destructor then frees nothing.
    explicit DecodeStream(HSTREAM h) : handle_(h) {}
    ~DecodeStream() {
        if (handle_ != 0) BASS_StreamFree(handle_);
    }
    // Copying is deleted so that one handle is never freed twice.
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;
    HSTREAM get() const { return handle_; }

private:
    HSTREAM handle_;
};

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

ConvolutionEngine& TheConvolutionEngine() {
    if (!g_convolution) {
        g_convolution = std::make_unique<ConvolutionEngine>();
        // The release store pairs with the acquire loads in ConvolutionProc and
        // RequestConvolutionClear, so they only see a fully constructed engine.
        g_convolutionLive.store(g_convolution.get(), std::memory_order_release);
    }
    return *g_convolution;
}

bool LoadImpulseResponse(const std::string& path, std::string* error) {
    if (path.empty()) return Fail(error, "No impulse response file was given.");
    // Decode-only stream read through BASS_ChannelGetData. The float flag makes the bytes float
    // samples, which the float buffers below assume.
    DecodeStream stream(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                              BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT));
    if (stream.get() == 0) {
        const int code = BASS_ErrorGetCode();
        if (code == BASS_ERROR_FILEOPEN) return Fail(error, "The impulse response file could not be opened: " + path);
        return Fail(error, "The impulse response file is not an audio file the player can read: " + path);
    }
    BASS_CHANNELINFO info{};
    // Zero channels would later be a divisor and the chunk size, so such a file is rejected here.
    if (!BASS_ChannelGetInfo(stream.get(), &info) || info.chans == 0 || info.freq == 0) {
        return Fail(error, "The impulse response file is not an audio file the player can read: " + path);
    }
    const int chans = static_cast<int>(info.chans);
    // Read in pieces up to one frame past the limit; the length a file
    // claims is not trusted.
    std::vector<float> samples;
    std::vector<float> piece(static_cast<size_t>(8192) * chans);
    // One frame past the maximum lets an overlong file be reported rather than cut short. For
    // stereo, the limit is 480001 × 2 = 960002 floats. The last piece may overshoot it.
    const size_t limit = static_cast<size_t>(kMaxImpulseFrames + 1) * chans;
    while (samples.size() < limit) {
        const DWORD got = BASS_ChannelGetData(stream.get(), piece.data(),
                                              static_cast<DWORD>(piece.size() * sizeof(float)));
        // A -1 result with BASS_ERROR_ENDED is the normal end of the file; any other error aborts,
        // keeping the previous response.
        if (got == static_cast<DWORD>(-1)) {
            if (BASS_ErrorGetCode() == BASS_ERROR_ENDED) break;
            return Fail(error, "The impulse response file could not be read: " + path);
        }
        if (got == 0) break;
        // got is in bytes, so it is divided by sizeof(float) to count samples.
        samples.insert(samples.end(), piece.begin(), piece.begin() + got / sizeof(float));
    }
    // A broken sample in the file must not poison the whole response.
    audio::ReplaceNonFiniteSamples(samples.data(), static_cast<long>(samples.size()));
    // Integer division drops a partial trailing frame.
    const long frames = static_cast<long>(samples.size() / chans);
    if (frames == 0) return Fail(error, "The impulse response file holds no audio: " + path);
    if (frames > kMaxImpulseFrames) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The impulse response is too long; the limit is %ld frames (10 seconds at 48 kHz).",
                      kMaxImpulseFrames);
        return Fail(error, text);
    }
    // Mono feeds both sides; otherwise the first two channels, the rest ignored.
    std::vector<float> left(frames), right(frames);
    for (long i = 0; i < frames; ++i) {
        // Samples are interleaved, so channel c of frame i sits at i * chans + c.
        left[i] = samples[static_cast<size_t>(i) * chans];
        right[i] = chans > 1 ? samples[static_cast<size_t>(i) * chans + 1] : left[i];
    }
    // A refusal by SetResponse is reported with the same text as an empty file.
    if (!TheConvolutionEngine().SetResponse(left, right, static_cast<int>(info.freq), chans, path)) {
        return Fail(error, "The impulse response file holds no audio: " + path);
    }
    // Cleared on success so the caller never sees a message from an earlier failure.
    if (error != nullptr) error->clear();
    return true;
}

void PrepareConvolution(int rate) {
    TheConvolutionEngine().Prepare(rate);
    // The limiter's gain is reset on its next Process call, because the convolution output starts
    // over after the buffers are resized.
    g_limiter.RequestReset();
}

void RequestConvolutionClear() {
    // Reads the live pointer instead of calling TheConvolutionEngine, so clearing never creates
    // the engine.
    if (ConvolutionEngine* engine = g_convolutionLive.load(std::memory_order_acquire)) engine->RequestClear();
    g_limiter.RequestReset();
}

void ConvolutionProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    // Only stereo output is processed; other channel counts leave the buffer untouched.
    if (OutputProcFormat().chans.load(std::memory_order_relaxed) != 2) return;
    ConvolutionEngine* engine = g_convolutionLive.load(std::memory_order_acquire);
    if (engine == nullptr) return;
    const float mix = ParamValues[kParamConvMix].load(std::memory_order_relaxed);
    const float gain = ParamValues[kParamConvGain].load(std::memory_order_relaxed);
    const int rate = OutputProcFormat().freq.load(std::memory_order_relaxed);
    ForEachFloatChunk(buffer, length, 2, OutputProcFormat().isFloat.load(std::memory_order_relaxed),
                      [&](float* f, long n) {
                          // The limiter runs only when Process returns true, so its gain state is
                          // left alone otherwise.
                          if (engine->Process(f, n, mix, gain)) g_limiter.Process(f, n, rate);
                      });
}

}  // namespace tl
