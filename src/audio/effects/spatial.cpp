// 3D audio: the engine over the HRTF module, its two block renderers and
// the DSP procedure with its crash guard.

#include "audio/effects/spatial.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/messages.h"
#include "core/host.h"
#include "core/speech_queue.h"
#include "audio/effects/effect_chain.h"
#include "audio/effects/effect_params.h"
#include "audio/effects/fault_guard.h"
#include "platform/paths/paths.h"
#include "text/outside_text.h"

namespace tl {
namespace {

// Render block length in frames. The module gets one block per call.
constexpr int kBlock = SpatialEngine::kBlock;
constexpr uint32_t kInterfaceVersion = 0x40801;  // 4.8.1
constexpr size_t kErrorTextChars = 255;
constexpr const char* kLoadError =
    "Failed to load libphonon.so from lib/ folder. Make sure libphonon.so is in the lib subfolder next to tunelark.";

// The module: loaded once per process (or failed for good).
struct SpatialLibrary {
    // The load is attempted once. After a failure, later calls return false without retrying until
    // ShutdownSpatial resets this structure.
    bool tried = false;
    bool complete = false;
    void* handle = nullptr;
    PhononContextCreateFn contextCreate = nullptr;
    PhononContextReleaseFn contextRelease = nullptr;
    PhononHrtfCreateFn hrtfCreate = nullptr;
    PhononHrtfReleaseFn hrtfRelease = nullptr;
    PhononBinauralCreateFn effectCreate = nullptr;
    PhononBinauralReleaseFn effectRelease = nullptr;
    PhononBinauralApplyFn effectApply = nullptr;
};
SpatialLibrary g_lib;
std::string g_libPath;   // empty: lib/libphonon.so beside the executable
// OnModuleLog fills this during module calls. BuildObjects clears it before creating the context,
// so any text present after a failure came from that build.
char g_logText[1024];    // the module's last warning or error

std::unique_ptr<SpatialEngine> g_engine;
// The audio procedure reads the engine through this pointer without taking the lock. It is stored
// with release after the engine's initial flags are set.
std::atomic<SpatialEngine*> g_live{nullptr};

// Crash report of the procedure (update thread writes, GUI thread reads).
std::atomic<int> g_step{0};
std::atomic<bool> g_crashed{false};
std::atomic<bool> g_fadedOut{false};  // switched off, still attached
std::atomic<int> g_crashStep{0};
std::atomic<int> g_crashStage{0};
std::atomic<uint32_t> g_crashCode{0};

void OnModuleLog(PhononLogLevel level, const char* message) {
    // Only warnings and errors are kept, and each one overwrites the previous one. snprintf cuts
    // the text to 1023 characters.
    if (level != PHONON_LOG_WARNING && level != PHONON_LOG_ERROR) return;
    std::snprintf(g_logText, sizeof g_logText, "%s", message != nullptr ? message : "(null)");
}

template <class Fn>
bool Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(g_lib.handle, name));
    return fn != nullptr;
}

bool LoadLibraryOnce() {
    if (g_lib.tried) return g_lib.complete;
    g_lib.tried = true;
    const std::string path = SpatialLibraryPath();
    // RTLD_NOW resolves every symbol when the library opens, so unresolved dependencies fail here
    // instead of during a later call.
    g_lib.handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_lib.handle == nullptr) return false;
    bool all = Resolve(g_lib.contextCreate, "iplContextCreate");
    // The Resolve call sits before "&& all", so it runs even after an earlier failure. complete is
    // true only when all seven entry points resolve.
    all = Resolve(g_lib.contextRelease, "iplContextRelease") && all;
    all = Resolve(g_lib.hrtfCreate, "iplHRTFCreate") && all;
    all = Resolve(g_lib.hrtfRelease, "iplHRTFRelease") && all;
    all = Resolve(g_lib.effectCreate, "iplBinauralEffectCreate") && all;
    all = Resolve(g_lib.effectRelease, "iplBinauralEffectRelease") && all;
    all = Resolve(g_lib.effectApply, "iplBinauralEffectApply") && all;
    g_lib.complete = all;
    return all;
}

// Text for the error field: the module's bytes made valid UTF-8, cut.
std::string ErrorField(const char* text) {
    // The module's text may be in any encoding. It is decoded and then cut to 255 characters
    // before it is shown.
    return text::CutChars(text::DecodeOutsideText(text), kErrorTextChars);
}

const char* const kSpeakerNames[kSpeakerCount] = {"FL", "FR", "C", "SL", "SR", "RC"};

// ---- module calls; none of these holds an object with a destructor, so a
// fault inside the module can leave them (fault_guard.h) ----

// The effects of one layout (false binaural, true surround).
void ReleaseLayout(SpatialEngine& e, bool surround) {
    // Without a complete load, the release entry points may be null, so nothing is called.
    if (!g_lib.complete) return;
    if (!surround) {
        if (e.binauralL != nullptr) g_lib.effectRelease(&e.binauralL);
        if (e.binauralR != nullptr) g_lib.effectRelease(&e.binauralR);
        // The handles are cleared after release, so a second call releases nothing twice.
        e.binauralL = e.binauralR = nullptr;
        return;
    }
    for (PhononBinaural& s : e.speakers) {
        if (s != nullptr) g_lib.effectRelease(&s);
    }
    e.speakers.fill(nullptr);
}

void ReleaseEffects(SpatialEngine& e) {
    ReleaseLayout(e, false);
    ReleaseLayout(e, true);
    // -1 means no layout crossfade is pending.
    e.fadeFromLayout = -1;
}

void ReleaseAll(SpatialEngine& e) {
    // initialised is cleared before anything is released, so the renderer, which checks it under
    // the lock, skips the objects being released.
    e.initialised.store(false);
    if (!g_lib.complete) return;
    ReleaseEffects(e);
    if (e.hrtf != nullptr) g_lib.hrtfRelease(&e.hrtf);
    if (e.context != nullptr) g_lib.contextRelease(&e.context);
    e.hrtf = nullptr;
    e.context = nullptr;
}

// Releases under the guard; a fault there abandons the objects.
void ReleaseAllGuarded(SpatialEngine& e) {
    auto release = [&e] { ReleaseAll(e); };
    // A nonzero code means the release crashed. The handles are then abandoned rather than
    // released a second time, and the engine stays uninitialised.
    if (RunFaultGuarded(release) != 0) {
        e.binauralL = e.binauralR = nullptr;
        e.speakers.fill(nullptr);
        e.hrtf = nullptr;
        e.context = nullptr;
        e.initialised.store(false);
    }
}

PhononAudioSettings AudioSettings(const SpatialEngine& e) { return {e.rate, e.blockSize}; }

PhononResult CreateEffect(SpatialEngine& e, PhononBinaural* out) {
    PhononAudioSettings audio = AudioSettings(e);
    PhononBinauralSettings settings{e.hrtf};
    return g_lib.effectCreate(e.context, &audio, &settings, out);
}

// The effects of the current layout; false at the first failure, with the
// text in `error` (may be null).
bool CreateLayoutEffects(SpatialEngine& e, bool surround, char* error, size_t size) {
    // The binaural layout uses one effect per input channel, and surround uses one effect per
    // speaker. A failure leaves the effects already created in place for the caller's release to
    // remove.
    if (!surround) {
        PhononResult r = CreateEffect(e, &e.binauralL);
        if (r != PHONON_OK) {
            if (error) std::snprintf(error, size, "Binaural effect (L) creation failed (error %d).", static_cast<int>(r));
            return false;
        }
        r = CreateEffect(e, &e.binauralR);
        if (r != PHONON_OK) {
            if (error) std::snprintf(error, size, "Binaural effect (R) creation failed (error %d).", static_cast<int>(r));
            return false;
        }
        return true;
    }
    for (int s = 0; s < kSpeakerCount; ++s) {
        const PhononResult r = CreateEffect(e, &e.speakers[s]);
        if (r != PHONON_OK) {
            if (error) {
                std::snprintf(error, size, "%s mode: binaural effect (%s) creation failed (error %d).", "5.1 Surround",
                              kSpeakerNames[s], static_cast<int>(r));
            }
            return false;
        }
    }
    return true;
}

// One block of `in` through `effect` towards `direction`, into effectL/R.
void RenderEffect(SpatialEngine& e, PhononBinaural effect, const float* in, PhononVector3 direction) {
    float* input = const_cast<float*>(in);
    float* outputs[2] = {e.effectL.data(), e.effectR.data()};
    PhononAudioBuffer ib{1, kBlock, &input};
    PhononAudioBuffer ob{2, kBlock, outputs};
    // Nearest interpolation, with a spatial blend of 1.0 and the engine's HRTF.
    PhononBinauralParams params{direction, PHONON_INTERP_NEAREST, 1.0f, e.hrtf, nullptr};
    g_lib.effectApply(effect, &params, &ib, &ob);
}

void RenderSilentBlock(SpatialEngine& e) {
    // Each effect of the current layout runs once on a block of zeros towards straight ahead, so
    // no module call happens for the first time on the audio thread.
    e.monoIn.fill(0.0f);
    const PhononVector3 ahead{0.0f, 0.0f, -1.0f};
    if (!e.surround.load()) {
        RenderEffect(e, e.binauralL, e.monoIn.data(), ahead);
        RenderEffect(e, e.binauralR, e.monoIn.data(), ahead);
    } else {
        for (PhononBinaural s : e.speakers) RenderEffect(e, s, e.monoIn.data(), ahead);
    }
}

// Everything InitSpatial builds, from the context to the silent block.
struct Build {
    SpatialEngine* engine;
    int rate;
    bool ok = false;
    char error[512] = {0};
};

void BuildObjects(Build& b) {
    SpatialEngine& e = *b.engine;
    ReleaseAll(e);  // leftovers of a failed layout change or a crash
    e.rate = b.rate;
    g_logText[0] = '\0';
    // Registering OnModuleLog here is what fills g_logText for the error messages below.
    PhononContextSettings cs{kInterfaceVersion, &OnModuleLog, nullptr, nullptr, PHONON_SIMD_AVX2, 0};
    PhononResult r = g_lib.contextCreate(&cs, &e.context);
    if (r != PHONON_OK) {
        // The module's own logged message is preferred over the generic explanation when one
        // exists.
        if (g_logText[0] != '\0') {
            std::snprintf(b.error, sizeof b.error, "Steam Audio context creation failed (error %d): %s",
                          static_cast<int>(r), g_logText);
        } else {
            std::snprintf(b.error, sizeof b.error,
                          "Steam Audio context creation failed (error %d). libphonon.so may be corrupt or incompatible.",
                          static_cast<int>(r));
        }
        return;
    }
    PhononAudioSettings audio = AudioSettings(e);
    PhononHrtfSettings hs{PHONON_HRTF_DEFAULT, nullptr, nullptr, 0, 1.0f, PHONON_HRTF_NORM_NONE};
    r = g_lib.hrtfCreate(e.context, &audio, &hs, &e.hrtf);
    if (r != PHONON_OK) {
        if (g_logText[0] != '\0') {
            std::snprintf(b.error, sizeof b.error, "HRTF creation failed (error %d): %s", static_cast<int>(r),
                          g_logText);
        } else {
            std::snprintf(b.error, sizeof b.error,
                          "HRTF creation failed (error %d, sample rate %d Hz). The audio format may be unsupported.",
                          static_cast<int>(r), b.rate);
        }
        return;
    }
    // CreateLayoutEffects writes its failure text straight into b.error.
    if (!CreateLayoutEffects(e, e.surround.load(), b.error, sizeof b.error)) return;
    RenderSilentBlock(e);
    // ok becomes true only when every step succeeded. If the guard catches a crash, ok stays false
    // and InitSpatial uses the crash code instead.
    b.ok = true;
}

std::string CrashText(uint32_t code) {
    char text[256];
    // Each message includes the code in hex, whichever class it falls into.
    if (code == kFaultAccessViolation) {
        std::snprintf(text, sizeof text,
                      "Steam Audio crashed with an access violation (0x%08X) during processing. libphonon.so may be "
                      "incompatible with this system.",
                      code);
    } else if (code == 0xC000001Du || code == 0xC000001Eu) {
        std::snprintf(text, sizeof text,
                      "Steam Audio crashed with an illegal instruction (0x%08X). Your CPU may not support the "
                      "required instruction set.",
                      code);
    } else if ((code >> 16) == 0xC06Du) {
        std::snprintf(text, sizeof text,
                      "Steam Audio failed to load a required DLL (0x%08X). libphonon.so may have missing dependencies.",
                      code);
    } else {
        std::snprintf(text, sizeof text,
                      "Steam Audio crashed during processing (exception 0x%08X). libphonon.so may be incompatible or "
                      "corrupt.",
                      code);
    }
    return text;
}

// The wet path starts afresh: nothing pending, one block of silence (the
// renderer's latency) waiting.
void RestartWetPath(SpatialEngine& e) {
    // Any pending input left from before the restart is dropped.
    e.pendingCount = 0;
    // rearWeight is matched to the current setting, so SurroundBlock sees no change and does not
    // ramp the rear speaker on the first block.
    e.rearWeight = e.rearSpeaker.load() ? 1.0f : 0.0f;
    e.historyCount = 0;
    e.historyNext = 0;
    std::fill(e.renderedL.begin(), e.renderedL.begin() + kBlock, 0.0f);
    std::fill(e.renderedR.begin(), e.renderedR.begin() + kBlock, 0.0f);
    // The wet output lags the input by one block. Seeding one block of zeros means a call can mix
    // output at once while the first block is still being collected.
    e.renderedCount = kBlock;
}

float P(int id) { return ParamValues[id].load(std::memory_order_relaxed); }

// ---- block renderers (update thread, lock held) ----

void BinauralBlock(SpatialEngine& e) {
    // Each input channel is placed at plus or minus the width, offset by the rotation. With w = 30
    // and rho = 10, L sits at -40 degrees and R at 20 degrees.
    const float w = P(kParamSpatialWidth), rho = P(kParamSpatialRotation);
    const float x = P(kParamSpatialX), y = P(kParamSpatialY), z = P(kParamSpatialZ);
    RenderEffect(e, e.binauralL, e.workL.data(), SpatialDirection(-w - rho, x, y, z));
    // The second render overwrites effectL and effectR, so the left source's output is saved
    // first.
    e.savedL = e.effectL;
    e.savedR = e.effectR;
    RenderEffect(e, e.binauralR, e.workR.data(), SpatialDirection(w - rho, x, y, z));
    for (int i = 0; i < kBlock; ++i) {
        // Each ear sums both sources' outputs, and 0.707 (about 1/sqrt 2) keeps the sum of the two
        // renders in level.
        e.mixL[i] = (e.savedL[i] + e.effectL[i]) * 0.707f;
        e.mixR[i] = (e.savedR[i] + e.effectR[i]) * 0.707f;
    }
}

void SurroundBlock(SpatialEngine& e) {
    const float w = P(kParamSpatialWidth), rho = P(kParamSpatialRotation);
    const float x = P(kParamSpatialX), y = P(kParamSpatialY), z = P(kParamSpatialZ);
    const bool rear = e.rearSpeaker.load(std::memory_order_relaxed);
    // f is the side speakers' angle. With w = 30 it is 165 degrees when the rear speaker is on and
    // 99.9 degrees when it is off.
    const float f = rear ? 180.0f - 0.5f * w : 90.0f + 0.33f * w;
    // A change of the rear speaker moves its weight and the output scale
    // over this block (the side speakers' new angles crossfade in the
    // module), so the change never steps the signal.
    const float rearFrom = e.rearWeight, rearTo = rear ? 1.0f : 0.0f;
    e.rearWeight = rearTo;
    for (int i = 0; i < kBlock; ++i) {
        const float l = e.workL[i], r = e.workR[i];
        // Mid and side are used to build the speaker feeds. For example, SL = 0.5l + s works out
        // to l - 0.5r.
        const float m = (l + r) * 0.5f, s = (l - r) * 0.5f;
        e.feeds[kSpeakerFL][i] = l;
        e.feeds[kSpeakerFR][i] = r;
        e.feeds[kSpeakerC][i] = 0.6f * m;
        e.feeds[kSpeakerSL][i] = 0.5f * l + s;
        e.feeds[kSpeakerSR][i] = 0.5f * r - s;
        e.feeds[kSpeakerRC][i] = 0.9f * m;
    }
    const float angles[kSpeakerCount] = {rho - w, rho + w, rho, rho - f, rho + f, rho + 180.0f};
    const float gains[kSpeakerCount] = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f};
    e.mixL.fill(0.0f);
    e.mixR.fill(0.0f);
    // This loop covers every speaker before RC. The rear centre is handled below, depending on its
    // weight.
    for (int s = 0; s < kSpeakerRC; ++s) {
        RenderEffect(e, e.speakers[s], e.feeds[s].data(), SpatialDirection(angles[s], x, y, z));
        for (int i = 0; i < kBlock; ++i) {
            e.mixL[i] += gains[s] * e.effectL[i];
            e.mixR[i] += gains[s] * e.effectR[i];
        }
    }
    // With no change pending, RC is rendered only while it is on. The output scale is 0.33 with
    // the rear speaker and 0.38 without.
    if (rearFrom == rearTo) {
        if (rear) {
            RenderEffect(e, e.speakers[kSpeakerRC], e.feeds[kSpeakerRC].data(),
                         SpatialDirection(angles[kSpeakerRC], x, y, z));
            for (int i = 0; i < kBlock; ++i) {
                e.mixL[i] += gains[kSpeakerRC] * e.effectL[i];
                e.mixR[i] += gains[kSpeakerRC] * e.effectR[i];
            }
        }
        const float out = rear ? 0.33f : 0.38f;
        for (int i = 0; i < kBlock; ++i) {
            e.mixL[i] *= out;
            e.mixR[i] *= out;
        }
        return;
    }
    const PhononVector3 rearDirection = SpatialDirection(angles[kSpeakerRC], x, y, z);
    if (rearTo > rearFrom) {
        // The rear speaker was silent: it hears the recent blocks first, so
        // it comes in with the sound's history instead of a cold start.
        const int blocks = SpatialEngine::kHistoryBlocks;
        for (int k = e.historyCount; k > 0; --k) {
            // k = historyCount picks the oldest stored block and k = 1 the newest. The rendered
            // output is discarded; only the effect's internal state is advanced.
            const size_t at = static_cast<size_t>((e.historyNext - k + blocks) % blocks) * kBlock;
            // The same 0.9 of mid that feeds RC in live blocks.
            for (int i = 0; i < kBlock; ++i) e.monoIn[i] = 0.9f * 0.5f * (e.historyL[at + i] + e.historyR[at + i]);
            RenderEffect(e, e.speakers[kSpeakerRC], e.monoIn.data(), rearDirection);
        }
    }
    RenderEffect(e, e.speakers[kSpeakerRC], e.feeds[kSpeakerRC].data(), rearDirection);
    for (int i = 0; i < kBlock; ++i) {
        // The weight moves one step per frame and reaches rearTo at the last frame. For 0 to 1 it
        // runs 1/kBlock up to 1, while the output scale goes from 0.38 to 0.33.
        const float r = rearFrom + (rearTo - rearFrom) * static_cast<float>(i + 1) / kBlock;
        const float g = gains[kSpeakerRC] * r, out = 0.38f + (0.33f - 0.38f) * r;
        e.mixL[i] = (e.mixL[i] + g * e.effectL[i]) * out;
        e.mixR[i] = (e.mixR[i] + g * e.effectR[i]) * out;
    }
}

void LayoutBlock(SpatialEngine& e, bool surround) {
    if (surround) SurroundBlock(e);
    else BinauralBlock(e);
}

void RememberBlock(SpatialEngine& e) {
    // Work blocks are kept in a ring of kHistoryBlocks slots, and historyNext is the slot written
    // next.
    const size_t at = static_cast<size_t>(e.historyNext) * kBlock;
    std::copy(e.workL.begin(), e.workL.end(), e.historyL.begin() + at);
    std::copy(e.workR.begin(), e.workR.end(), e.historyR.begin() + at);
    e.historyNext = (e.historyNext + 1) % SpatialEngine::kHistoryBlocks;
    // The count stops growing at the ring's size, so WarmLayout and SurroundBlock never replay
    // more blocks than are stored.
    e.historyCount = std::min(e.historyCount + 1, SpatialEngine::kHistoryBlocks);
}

// The new layout's effects hear the blocks rendered lately, so they take
// over with the history of the sound instead of starting from silence.
void WarmLayout(SpatialEngine& e, bool surround) {
    // The new layout starts with the rear speaker as it is now set.
    e.rearWeight = e.rearSpeaker.load() ? 1.0f : 0.0f;
    const int blocks = SpatialEngine::kHistoryBlocks;
    // The oldest block is replayed first. Each pass overwrites workL/R and mixL/R, and the results
    // are discarded; only the new layout's effects keep the state.
    for (int k = e.historyCount; k > 0; --k) {
        const size_t at = static_cast<size_t>((e.historyNext - k + blocks) % blocks) * kBlock;
        std::copy(e.historyL.begin() + at, e.historyL.begin() + at + kBlock, e.workL.begin());
        std::copy(e.historyR.begin() + at, e.historyR.begin() + at + kBlock, e.workR.begin());
        LayoutBlock(e, surround);
    }
}

// The first block after a layout change: the new layout hears the recent
// blocks (here, so the GUI thread holds the lock only briefly), then the
// block is rendered by both layouts and crossfaded from the old to the new.
void CrossfadeLayouts(SpatialEngine& e, bool surround) {
    // 1 means the old layout was surround. The flag is cleared first, so only this one block is
    // crossfaded.
    const bool old = e.fadeFromLayout == 1;
    e.fadeFromLayout = -1;
    // WarmLayout overwrites the work buffers, so the current input block is saved and restored
    // before the real render.
    const std::array<float, kBlock> inL = e.workL, inR = e.workR;
    WarmLayout(e, surround);
    e.workL = inL;
    e.workR = inR;
    LayoutBlock(e, old);
    // LayoutBlock reuses mixL/R, so the old layout's result is copied out before the new layout
    // renders.
    e.oldMixL = e.mixL;
    e.oldMixR = e.mixR;
    LayoutBlock(e, surround);
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < kBlock; ++i) {
        // The raised cosine weight runs from near 0 to near 1, so the fade has no step at either
        // end. It is exactly 0.5 halfway through.
        const float w = static_cast<float>(0.5 - 0.5 * std::cos(kPi * (i + 0.5) / kBlock));
        e.mixL[i] = e.oldMixL[i] + (e.mixL[i] - e.oldMixL[i]) * w;
        e.mixR[i] = e.oldMixR[i] + (e.mixR[i] - e.oldMixR[i]) * w;
    }
}

struct ProcCall {
    void* buffer;
    DWORD length;
};

// Longest run handed to ProcessSpatialBlock at once, so the rendered
// output always has room for the frames of a call.
constexpr long kProcChunk = 4096;

void ProcessFloat(SpatialEngine& e, float* frames, long count, float blend) {
    for (long start = 0; start < count; start += kProcChunk) {
        // The buffers are interleaved stereo, so frame start sits at float index 2 * start.
        ProcessSpatialBlock(e, frames + 2 * start, std::min(kProcChunk, count - start), blend);
    }
}

void SpatialProcBody(ProcCall& call) {
    g_step.store(1, std::memory_order_relaxed);
    const ProcFormat& format = OutputProcFormat();
    // Only stereo output is processed. Any other channel count, or a null buffer, leaves the audio
    // dry.
    if (format.chans.load(std::memory_order_relaxed) != 2 || call.buffer == nullptr) return;
    g_step.store(2, std::memory_order_relaxed);
    SpatialEngine* e = g_live.load(std::memory_order_acquire);
    if (e == nullptr || !e->initialised.load(std::memory_order_acquire)) return;
    // The blend parameter is in percent, so 50 gives 0.5. A fade-out forces a target of 0, which
    // the blend glides down to.
    const float b = g_fadedOut.load(std::memory_order_relaxed) ? 0.0f : P(kParamSpatialBlend) / 100.0f;
    g_step.store(3, std::memory_order_relaxed);
    // The path counts as fully dry only once the target is 0 and the glide has ended.
    if (b <= 0.0f && !e->blend.Moving() && e->blend.Value() <= 0.0f) {
        // Fully dry: when the blend rises again the wet path starts afresh.
        e->blendFromDry.store(true, std::memory_order_relaxed);
        return;
    }
    g_step.store(4, std::memory_order_relaxed);
    if (format.isFloat.load(std::memory_order_relaxed)) {
        g_step.store(5, std::memory_order_relaxed);
        // length is in bytes. For example, 8192 bytes of stereo float is 1024 frames.
        ProcessFloat(*e, static_cast<float*>(call.buffer), static_cast<long>(call.length / (2 * sizeof(float))), b);
        g_step.store(6, std::memory_order_relaxed);
        return;
    }
    g_step.store(7, std::memory_order_relaxed);
    auto* samples = static_cast<short*>(call.buffer);
    const long frames = static_cast<long>(call.length / (2 * sizeof(short)));
    // This buffer holds one chunk of stereo frames, which is the most ProcessSpatialBlock receives
    // per call here.
    float work[2 * kProcChunk];
    for (long start = 0; start < frames; start += kProcChunk) {
        const long n = std::min(kProcChunk, frames - start);
        short* s = samples + 2 * start;
        g_step.store(8, std::memory_order_relaxed);
        for (long i = 0; i < 2 * n; ++i) work[i] = s[i] * (1.0f / 32768.0f);
        g_step.store(9, std::memory_order_relaxed);
        ProcessSpatialBlock(*e, work, n, b);
        g_step.store(10, std::memory_order_relaxed);
        for (long i = 0; i < 2 * n; ++i) {
            float v = work[i];
            // "!(v > -1)" also catches NaN, which becomes -1. Values are clipped to -1 through 1
            // before scaling by 32767.
            if (!(v > -1.0f)) v = -1.0f;
            else if (v > 1.0f) v = 1.0f;
            s[i] = static_cast<short>(v * 32767.0f);
        }
    }
    g_step.store(11, std::memory_order_relaxed);
}

}  // namespace

SpatialEngine* TheSpatialEngine() { return g_engine.get(); }

SpatialEngine& GetSpatialEngine() {
    if (!g_engine) {
        g_engine = std::make_unique<SpatialEngine>();
        // The layout and rear speaker start from their parameters, using 0.5 as the on/off
        // threshold.
        g_engine->surround.store(P(kParamSpatialMode) >= 0.5f);
        g_engine->rearSpeaker.store(P(kParamSpatialRearCenter) >= 0.5f);
        // The engine is published only after its flags are set, so the audio procedure never reads
        // a half-set engine.
        g_live.store(g_engine.get(), std::memory_order_release);
    }
    return *g_engine;
}

bool InitSpatial(int rate) {
    SpatialEngine& e = GetSpatialEngine();
    std::lock_guard<std::mutex> hold(e.lock);
    e.errorText.clear();
    // An engine already built at this rate is kept as it is. A different rate releases everything
    // and builds again.
    if (e.initialised.load() && e.rate == rate) return true;
    if (e.initialised.load()) ReleaseAllGuarded(e);
    if (!LoadLibraryOnce()) {
        e.errorText = kLoadError;
        return false;
    }
    Build build{&e, rate};
    auto run = [&build] { BuildObjects(build); };
    // The build runs inside the guard, and a nonzero code means the module crashed. Whatever the
    // build created is then released.
    const uint32_t code = RunFaultGuarded(run);
    if (code != 0) {
        e.errorText = CrashText(code);
        ReleaseAllGuarded(e);
        return false;
    }
    if (!build.ok) {
        e.errorText = ErrorField(build.error);
        ReleaseAllGuarded(e);
        return false;
    }
    // The wet path is reset before initialised is set, so the renderer's first block starts from a
    // clean state.
    RestartWetPath(e);
    e.initialised.store(true, std::memory_order_release);
    return true;
}

void SetSurroundMode(bool on) {
    SpatialEngine& e = GetSpatialEngine();
    std::lock_guard<std::mutex> hold(e.lock);
    if (e.surround.load() == on) return;
    const bool wasInitialised = e.initialised.load();
    const bool old = e.surround.load();
    // With initialised cleared, the renderer leaves the audio dry while the effects are swapped,
    // and it checks the flag again after locking.
    e.initialised.store(false);
    bool made = false;
    auto rebuild = [&] {
        // The new layout's leftovers of an earlier change go; the old
        // layout's effects stay for the crossfade when the new ones exist.
        ReleaseLayout(e, on);
        e.fadeFromLayout = -1;
        // New effects are created only if the engine was running and has an HRTF. Otherwise made
        // stays false and the old layout's effects are released.
        if (wasInitialised && e.hrtf != nullptr && g_lib.complete) made = CreateLayoutEffects(e, on, nullptr, 0);
        if (!made) ReleaseLayout(e, old);
    };
    // If the rebuild crashes, every effect handle is abandoned, and the engine stays uninitialised
    // until InitSpatial builds it again.
    if (RunFaultGuarded(rebuild) != 0) {
        made = false;
        e.binauralL = e.binauralR = nullptr;
        e.speakers.fill(nullptr);
    }
    // The new mode is stored even when the rebuild failed, so the next InitSpatial builds this
    // layout.
    e.surround.store(on);
    if (!made) return;  // a failed rebuild leaves the engine not initialised: the audio stays dry
    // The next rendered block crossfades from the old layout, whose effects are still alive.
    e.fadeFromLayout = old ? 1 : 0;
    e.initialised.store(true, std::memory_order_release);
}

void SetSpatialRearSpeaker(bool on) {
    // Nothing is stored before the engine exists. SurroundBlock reads this value once per block
    // and ramps the change over that block.
    if (SpatialEngine* e = TheSpatialEngine()) e->rearSpeaker.store(on);
}

std::string SpatialErrorText() {
    SpatialEngine* e = TheSpatialEngine();
    if (e == nullptr) return {};
    // errorText is written under this lock by InitSpatial and ShutdownSpatial.
    std::lock_guard<std::mutex> hold(e->lock);
    return e->errorText;
}

PhononVector3 SpatialDirection(float angle, float x, float y, float z) {
    const double theta = angle * 3.14159265358979323846 / 180.0;
    // The angle is in degrees, and the offset (x, y, z) is subtracted from the point on the unit
    // circle. Angle 0 with no offset gives (0, 0, -1), and angle 90 gives (1, 0, 0).
    const double vx = std::sin(theta) - x, vy = -y, vz = -std::cos(theta) - z;
    const double len = std::sqrt(vx * vx + vy * vy + vz * vz);
    // "!(len >= 1e-4)" also catches NaN. An offset that cancels the point, or a bad value, falls
    // back to straight ahead.
    if (!(len >= 1e-4)) return {0.0f, 0.0f, -1.0f};
    return {static_cast<float>(vx / len), static_cast<float>(vy / len), static_cast<float>(vz / len)};
}

void ProcessSpatialBlock(SpatialEngine& e, float* frames, long count, float blend) {
    e.stage.store(kStageStart, std::memory_order_relaxed);
    // This quick check runs without the lock; initialised is checked again once the lock is held.
    if (!e.initialised.load(std::memory_order_acquire) || count <= 0 || frames == nullptr) return;
    e.stage.store(kStageTryLock, std::memory_order_relaxed);
    if (!e.lock.try_lock()) return;  // a rebuild is running: this call stays dry
    // rendererHoldsLock tells SpatialProc to unlock when a crash cuts this call short.
    e.rendererHoldsLock = true;
    e.stage.store(kStageLocked, std::memory_order_relaxed);
    // A rebuild may have cleared initialised between the first check and the lock.
    if (!e.initialised.load(std::memory_order_acquire)) {
        e.rendererHoldsLock = false;
        e.lock.unlock();
        return;
    }
    if (e.blendFromDry.exchange(false, std::memory_order_relaxed)) {
        // Dry through the block of silence the restarted wet path begins
        // with and while the effects' history still holds older sound (a
        // head response lasts about 12 ms), then a glide into the rendered
        // sound.
        RestartWetPath(e);
        e.blend.Snap(0.0f);
        // The hold is one block plus rate / 64 frames. At 48000 Hz that is kBlock + 750 frames,
        // about 15.6 ms after the block.
        e.blendHold = kBlock + (e.rate > 0 ? e.rate : 44100) / 64;
    }
    e.blend.Set(blend, audio::GlideFrames(e.rate > 0 ? e.rate : 44100));

    e.stage.store(kStageLoop, std::memory_order_relaxed);
    long consumed = 0;
    // A block is rendered while pending frames plus the unread input fill one, and while the
    // rendered store has room for another block.
    while (e.pendingCount + (count - consumed) >= kBlock && e.renderedCount + kBlock <= SpatialEngine::kMaxRendered) {
        e.stage.store(kStageFill, std::memory_order_relaxed);
        // Leftover frames from the previous call come first, and the new input fills the rest of
        // the block.
        const int take = std::min(e.pendingCount, kBlock);
        std::copy(e.pendingL.begin(), e.pendingL.begin() + take, e.workL.begin());
        std::copy(e.pendingR.begin(), e.pendingR.begin() + take, e.workR.begin());
        // Any pending frames beyond the block just taken move to the front.
        std::copy(e.pendingL.begin() + take, e.pendingL.begin() + e.pendingCount, e.pendingL.begin());
        std::copy(e.pendingR.begin() + take, e.pendingR.begin() + e.pendingCount, e.pendingR.begin());
        e.pendingCount -= take;
        e.stage.store(kStageDeinterleave, std::memory_order_relaxed);
        for (int i = take; i < kBlock; ++i, ++consumed) {
            e.workL[i] = frames[2 * consumed];
            e.workR[i] = frames[2 * consumed + 1];
        }
        e.stage.store(kStageRender, std::memory_order_relaxed);
        const bool surround = e.surround.load(std::memory_order_relaxed);
        e.stage.store(surround ? kStageSurround : kStageBinaural, std::memory_order_relaxed);
        if (e.fadeFromLayout >= 0) CrossfadeLayouts(e, surround);
        else LayoutBlock(e, surround);
        // Every rendered block goes into the history that WarmLayout and the rear speaker replay.
        RememberBlock(e);
        e.stage.store(kStageDone, std::memory_order_relaxed);
        std::copy(e.mixL.begin(), e.mixL.end(), e.renderedL.begin() + e.renderedCount);
        std::copy(e.mixR.begin(), e.mixR.end(), e.renderedR.begin() + e.renderedCount);
        e.renderedCount += kBlock;
        e.stage.store(kStageAppended, std::memory_order_relaxed);
    }
    e.stage.store(kStagePending, std::memory_order_relaxed);
    const long room = static_cast<long>(e.pendingL.size()) - e.pendingCount;
    // Unread input is kept for the next call, up to one block and up to the free room in the
    // pending buffers.
    const long rest = std::min<long>({count - consumed, static_cast<long>(kBlock), room});
    for (long i = 0; i < rest; ++i) {
        e.pendingL[e.pendingCount + i] = frames[2 * (consumed + i)];
        e.pendingR[e.pendingCount + i] = frames[2 * (consumed + i) + 1];
    }
    e.pendingCount += static_cast<int>(rest);

    e.stage.store(kStageMix, std::memory_order_relaxed);
    // Only frames with rendered output are mixed, and any frames beyond them stay dry. The seeded
    // block of latency normally covers a whole call.
    const long n = std::min<long>(count, e.renderedCount);
    for (long i = 0; i < n; ++i) {
        float b = 0.0f;
        // While the hold counts down, b stays 0 and the blend's glide does not advance.
        if (e.blendHold > 0) --e.blendHold;
        else b = e.blend.Next();
        if (b >= 1.0f) {
            frames[2 * i] = e.renderedL[i];
            frames[2 * i + 1] = e.renderedR[i];
        } else {
            frames[2 * i] = b * e.renderedL[i] + (1.0f - b) * frames[2 * i];
            frames[2 * i + 1] = b * e.renderedR[i] + (1.0f - b) * frames[2 * i + 1];
        }
    }
    e.stage.store(kStageDrop, std::memory_order_relaxed);
    // The rendered frames just mixed are dropped, and the rest move to the front for the next
    // call.
    std::copy(e.renderedL.begin() + n, e.renderedL.begin() + e.renderedCount, e.renderedL.begin());
    std::copy(e.renderedR.begin() + n, e.renderedR.begin() + e.renderedCount, e.renderedR.begin());
    e.renderedCount -= static_cast<int>(n);
    e.stage.store(kStageEnd, std::memory_order_relaxed);
    e.rendererHoldsLock = false;
    e.lock.unlock();
}

void SpatialProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    if (g_crashed.load(std::memory_order_acquire)) return;  // switched off through the main window
    ProcCall call{buffer, length};
    auto body = [&call] { SpatialProcBody(call); };
    const uint32_t code = RunFaultGuarded(body);
    if (code == 0) return;
    SpatialEngine* e = g_live.load(std::memory_order_acquire);
    // The stage is read before initialised is cleared, so the report shows where the render
    // stopped.
    const int stage = e != nullptr ? e->stage.load(std::memory_order_relaxed) : 0;
    if (e != nullptr) {
        // The module's objects are not to be trusted any more: a new
        // switch-on builds them afresh.
        e->initialised.store(false, std::memory_order_release);
        // A crash inside the locked section skips the unlock at the end of ProcessSpatialBlock, so
        // the lock is released here.
        if (e->rendererHoldsLock) {
            e->rendererHoldsLock = false;
            e->lock.unlock();
        }
    }
    g_crashStep.store(g_step.load(std::memory_order_relaxed));
    g_crashStage.store(stage);
    g_crashCode.store(code);
    // The flag is set last, with release, so a thread that sees it also sees the step, stage and
    // code stored above.
    g_crashed.store(true, std::memory_order_release);
    // The main window's thread is notified; the audio thread neither switches the effect off nor
    // speaks.
    PostToMain(WMU_SPATIAL_CRASHED);
}

void PrepareSpatialAttach() {
    // The next attach starts the wet path afresh and clears the fade-out and crash flags.
    if (SpatialEngine* e = TheSpatialEngine()) e->blendFromDry.store(true);
    g_fadedOut.store(false, std::memory_order_release);
    g_crashed.store(false, std::memory_order_release);
}

void FadeOutSpatial() { g_fadedOut.store(true, std::memory_order_release); }
bool SpatialFadedOut() { return g_fadedOut.load(std::memory_order_acquire); }

std::string SpatialCrashReport(int step, int stage, uint32_t code) {
    char text[256];
    // The text names both progress markers, step and stage, and the code in hex.
    std::snprintf(text, sizeof text,
                  "3D Audio crashed at step %d dot %d with exception 0x%08X. 120 is fill, 130 is deinterleave, 150 is "
                  "surround, 160 is binaural, 170 is done.",
                  step, stage, code);
    return text;
}

void OnSpatialCrashed() {
    if (!g_crashed.load(std::memory_order_acquire)) return;
    // The effect group is switched off and the procedure removed before the report is spoken.
    DspEnabled[kGroupSpatial] = false;
    RemoveSpatialProc();
    Speak(SpatialCrashReport(g_crashStep.load(), g_crashStage.load(), g_crashCode.load()), true);
}

std::string SpatialLibraryPath() {
    // A path given to SetSpatialLibraryPath takes precedence over the default.
    if (!g_libPath.empty()) return g_libPath;
    const std::string lib = paths::LibDir();
    return lib.empty() ? std::string() : paths::Join(lib, "libphonon.so");
}

void ShutdownSpatial() {
    if (SpatialEngine* e = TheSpatialEngine()) {
        std::lock_guard<std::mutex> hold(e->lock);
        ReleaseAllGuarded(*e);
        e->errorText.clear();
        e->rate = 0;
    }
    // The module is closed only after its objects are released under the lock.
    if (g_lib.handle != nullptr) dlclose(g_lib.handle);
    // Resetting g_lib clears tried, so the next InitSpatial tries to load the module again.
    g_lib = SpatialLibrary{};
}

void SetSpatialLibraryPath(const std::string& path) {
    // Objects of the current module are released before the path changes, so the old module can be
    // closed.
    ShutdownSpatial();
    g_libPath = path;
}

}  // namespace tl
