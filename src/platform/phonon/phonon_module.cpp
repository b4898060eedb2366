// The exported functions of lib/libphonon.so: handles, argument checks,
// the log callback, and no C++ exception ever leaving the module.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/phonon/binaural.h"
#include "platform/phonon/hrtf_set.h"
#include "platform/phonon/phonon_api.h"

namespace {

// Each handle kind starts with its own mark. The Valid functions compare against it, and release
// sets it to 0 before deleting.
constexpr uint32_t kContextMagic = 0x54434F4E;  // each handle kind carries its own mark
constexpr uint32_t kHrtfMagic = 0x54485254;
constexpr uint32_t kEffectMagic = 0x5442494E;
// Limits checked by CheckAudio: a sampling rate from 8000 to 192000 Hz and 1 to 8192 frames per
// Apply.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
constexpr int kMaxFrameSize = 8192;

}  // namespace

// A context keeps only the log callback. The create functions read it, and each effect keeps its
// own copy.
struct PhononContextObject {
    uint32_t magic = kContextMagic;
    PhononLogFn log = nullptr;
};

struct PhononHrtfObject {
    uint32_t magic = kHrtfMagic;
    // Shared with every effect made from it, so releasing the HRTF handle leaves those effects
    // working.
    std::shared_ptr<const tl::phonon::HrtfSet> set;
};

struct PhononBinauralObject {
    uint32_t magic = kEffectMagic;
    PhononLogFn log = nullptr;
    std::unique_ptr<tl::phonon::BinauralRenderer> renderer;
    // Sized to the block at creation, so Apply can mix down without allocating.
    std::vector<float> mono;  // block: the input mixed down when it has several channels
};

namespace {

// The format attribute lets the compiler check the arguments against the format string.
void Log(PhononLogFn log, PhononLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Without a callback nothing is formatted. Longer messages are cut to fit the 768-byte buffer.
void Log(PhononLogFn log, PhononLogLevel level, const char* format, ...) {
    if (log == nullptr) return;
    char text[768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(level, text);
}

bool ValidContext(PhononContext c) { return c != nullptr && c->magic == kContextMagic; }
// An HRTF handle also needs its prepared set, and an effect handle its renderer.
bool ValidHrtf(PhononHrtf h) { return h != nullptr && h->magic == kHrtfMagic && h->set != nullptr; }
bool ValidEffect(PhononBinaural e) { return e != nullptr && e->magic == kEffectMagic && e->renderer != nullptr; }

// Logs the first problem found and returns false: missing settings, then the rate, then the frame
// size.
bool CheckAudio(PhononLogFn log, const PhononAudioSettings* audio) {
    if (audio == nullptr) {
        Log(log, PHONON_LOG_ERROR, "audio settings missing");
        return false;
    }
    if (audio->samplingRate < kMinRate || audio->samplingRate > kMaxRate) {
        Log(log, PHONON_LOG_ERROR, "sampling rate %d Hz outside %d to %d Hz", audio->samplingRate, kMinRate,
            kMaxRate);
        return false;
    }
    if (audio->frameSize < 1 || audio->frameSize > kMaxFrameSize) {
        Log(log, PHONON_LOG_ERROR, "frame size %d outside 1 to %d", audio->frameSize, kMaxFrameSize);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// The result pointer is cleared before anything else, so the caller sees null on every later
// failure.
PhononResult iplContextCreate(const PhononContextSettings* settings, PhononContext* context) {
    if (context == nullptr) return PHONON_FAILURE;
    *context = nullptr;
    if (settings == nullptr) return PHONON_FAILURE;
    // Only the major part is compared. Example: PHONON_VERSION(4, 1, 0) shifted right by 16 gives
    // 4 and passes, whatever the minor and patch.
    if ((settings->version >> 16) != PHONON_VERSION_MAJOR) {
        Log(settings->logCallback, PHONON_LOG_ERROR, "interface version %u.%u.%u is not supported (major %d expected)",
            settings->version >> 16, (settings->version >> 8) & 0xFF, settings->version & 0xFF, PHONON_VERSION_MAJOR);
        return PHONON_INIT_FAILED;
    }
    // The nothrow form returns null instead of throwing, so no exception leaves the C interface.
    auto* c = new (std::nothrow) PhononContextObject;
    if (c == nullptr) return PHONON_OUT_OF_MEMORY;
    c->log = settings->logCallback;
    *context = c;
    return PHONON_OK;
}

// Ignores null and foreign handles. Otherwise it clears the mark, frees the context and nulls the
// caller's pointer.
void iplContextRelease(PhononContext* context) {
    if (context == nullptr || !ValidContext(*context)) return;
    (*context)->magic = 0;
    delete *context;
    *context = nullptr;
}

PhononResult iplHRTFCreate(PhononContext context, const PhononAudioSettings* audio,
                           const PhononHrtfSettings* settings, PhononHrtf* hrtf) {
    if (hrtf == nullptr) return PHONON_FAILURE;
    *hrtf = nullptr;
    if (!ValidContext(context)) return PHONON_FAILURE;
    PhononLogFn log = context->log;
    if (!CheckAudio(log, audio)) return PHONON_FAILURE;
    if (settings == nullptr) {
        Log(log, PHONON_LOG_ERROR, "HRTF settings missing");
        return PHONON_FAILURE;
    }
    // The negated test also rejects NaN, and isfinite rejects infinity.
    if (!(settings->volume >= 0.0f) || !std::isfinite(settings->volume)) {
        Log(log, PHONON_LOG_ERROR, "HRTF volume is not a finite value of 0 or more");
        return PHONON_FAILURE;
    }
    tl::phonon::HrtfSource source;
    // Only PHONON_HRTF_NORM_RMS turns normalisation on. Any other normType value leaves the data
    // set's own level.
    bool normalise = settings->normType == PHONON_HRTF_NORM_RMS;
    if (settings->type == PHONON_HRTF_DEFAULT) {
        // The packaged data set is raw measurement data: the default HRTF is
        // always brought to unity frontal loudness.
        source.path = tl::phonon::kDefaultSofaPath;
        normalise = true;
    } else if (settings->type == PHONON_HRTF_SOFA) {
        // When both are given, in-memory data is used before a file name.
        if (settings->sofaData != nullptr) {
            source.data = settings->sofaData;
            // Sizes of zero or less are rejected inside LoadHrtfSet.
            source.size = settings->sofaDataSize;
        } else if (settings->sofaFileName != nullptr && settings->sofaFileName[0] != '\0') {
            source.path = settings->sofaFileName;
        } else {
            Log(log, PHONON_LOG_ERROR, "SOFA HRTF asked for without a file name or data");
            return PHONON_FAILURE;
        }
    } else {
        Log(log, PHONON_LOG_ERROR, "unknown HRTF type %d", static_cast<int>(settings->type));
        return PHONON_FAILURE;
    }
    // LoadHrtfSet and the plain new below may throw. Out of memory and any other exception both
    // become result codes here.
    try {
        std::string error;
        auto set = tl::phonon::LoadHrtfSet(source, audio->samplingRate, audio->frameSize, normalise,
                                           settings->volume, &error);
        if (!set) {
            Log(log, PHONON_LOG_ERROR, "%s", error.c_str());
            return PHONON_INIT_FAILED;
        }
        auto* h = new PhononHrtfObject;
        h->set = std::move(set);
        *hrtf = h;
        return PHONON_OK;
    } catch (const std::bad_alloc&) {
        Log(log, PHONON_LOG_ERROR, "out of memory loading the HRTF");
        return PHONON_OUT_OF_MEMORY;
    } catch (...) {
        Log(log, PHONON_LOG_ERROR, "HRTF could not be prepared");
        return PHONON_INIT_FAILED;
    }
}

void iplHRTFRelease(PhononHrtf* hrtf) {
    if (hrtf == nullptr || *hrtf == nullptr || (*hrtf)->magic != kHrtfMagic) return;
    (*hrtf)->magic = 0;
    delete *hrtf;  // effects made from it keep the data they share
    *hrtf = nullptr;
}

PhononResult iplBinauralEffectCreate(PhononContext context, const PhononAudioSettings* audio,
                                     const PhononBinauralSettings* settings, PhononBinaural* effect) {
    if (effect == nullptr) return PHONON_FAILURE;
    *effect = nullptr;
    if (!ValidContext(context)) return PHONON_FAILURE;
    PhononLogFn log = context->log;
    if (!CheckAudio(log, audio)) return PHONON_FAILURE;
    if (settings == nullptr || !ValidHrtf(settings->hrtf)) {
        Log(log, PHONON_LOG_ERROR, "binaural effect needs a valid HRTF");
        return PHONON_FAILURE;
    }
    const tl::phonon::HrtfSet& set = *settings->hrtf->set;
    // The spectra were partitioned for one rate and block, so an effect must use exactly that rate
    // and block.
    if (set.rate != audio->samplingRate || set.block != audio->frameSize) {
        Log(log, PHONON_LOG_ERROR, "HRTF made for %d Hz and %d frames, effect asks for %d Hz and %d frames", set.rate,
            set.block, audio->samplingRate, audio->frameSize);
        return PHONON_FAILURE;
    }
    try {
        auto e = std::make_unique<PhononBinauralObject>();
        e->log = log;
        e->renderer = std::make_unique<tl::phonon::BinauralRenderer>(settings->hrtf->set);
        // Valid is false when the transforms could not be allocated. The unique_ptr then frees the
        // partly built effect.
        if (!e->renderer->Valid()) return PHONON_OUT_OF_MEMORY;
        e->mono.assign(audio->frameSize, 0.0f);
        *effect = e.release();
        return PHONON_OK;
    } catch (...) {
        Log(log, PHONON_LOG_ERROR, "out of memory making a binaural effect");
        return PHONON_OUT_OF_MEMORY;
    }
}

// Deleting the effect drops its reference to the shared set. The set itself goes when its last
// holder is released.
void iplBinauralEffectRelease(PhononBinaural* effect) {
    if (effect == nullptr || *effect == nullptr || (*effect)->magic != kEffectMagic) return;
    (*effect)->magic = 0;
    delete *effect;
    *effect = nullptr;
}

PhononEffectState iplBinauralEffectApply(PhononBinaural effect, const PhononBinauralParams* params,
                                         const PhononAudioBuffer* input, PhononAudioBuffer* output) {
    // Bad handles and bad buffers return PHONON_TAIL_COMPLETE without writing to the output.
    if (!ValidEffect(effect)) return PHONON_TAIL_COMPLETE;
    const int block = effect->renderer->Block();
    // Both buffers must have exactly the block's frame count. Output channels after the first two
    // are left untouched.
    if (params == nullptr || input == nullptr || output == nullptr || input->data == nullptr ||
        output->data == nullptr || input->numChannels < 1 || input->numSamples != block ||
        output->numChannels < 2 || output->numSamples != block || output->data[0] == nullptr ||
        output->data[1] == nullptr) {
        Log(effect->log, PHONON_LOG_ERROR, "binaural effect: buffers must be 1 channel in, 2 out, of %d frames", block);
        return PHONON_TAIL_COMPLETE;
    }
    const float* in = input->data[0];
    // Null channel pointers are skipped but still counted in the divisor. Example: three channels
    // with one null give the sum of two, times 1/3.
    if (input->numChannels > 1) {
        float* mono = effect->mono.data();
        std::fill(mono, mono + block, 0.0f);
        for (int c = 0; c < input->numChannels; ++c) {
            if (input->data[c] == nullptr) continue;
            for (int i = 0; i < block; ++i) mono[i] += input->data[c][i];
        }
        const float g = 1.0f / static_cast<float>(input->numChannels);
        for (int i = 0; i < block; ++i) mono[i] *= g;
        in = mono;
    }
    // Reached only with a single channel whose pointer is null.
    if (in == nullptr) return PHONON_TAIL_COMPLETE;
    float dir[3] = {params->direction.x, params->direction.y, params->direction.z};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Scales the direction to unit length, since Nearest compares dot products. Lengths near zero
    // or not finite mean straight ahead, (0, 0, -1).
    if (len > 1e-9f && std::isfinite(len)) {
        for (float& c : dir) c /= len;
    } else {
        dir[0] = 0.0f, dir[1] = 0.0f, dir[2] = -1.0f;
    }
    effect->renderer->Process(in, output->data[0], output->data[1], dir, params->spatialBlend);
    // Every processed block reports PHONON_TAIL_REMAINING.
    return PHONON_TAIL_REMAINING;
}

}  // extern "C"
