#pragma once
// 3D audio: the stereo track rendered for headphones through the HRTF
// module lib/libphonon.so (loaded at run time), either binaurally (left
// and right as two virtual sources in front of the listener) or over five
// or six virtual speakers of a 5.1 layout, each rendered binaurally.
//
// Threads: InitSpatial, SetSurroundMode and the rest run on the GUI thread
// and hold the engine's lock while they build or release module objects.
// SpatialProc runs on the audio update thread and only tries the lock: a
// busy lock means one dry buffer. The parameters are read without locking.

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/audio/bass.h"
#include "platform/audio/mix/glide.h"
#include "platform/phonon/phonon_api.h"

namespace tl {

// Stage markers of the block renderer, reported when it crashes.
enum SpatialStage : int {
    kStageStart = 100,
    kStageTryLock = 101,
    kStageLocked = 102,
    kStageLoop = 110,
    kStageFill = 120,
    kStageDeinterleave = 130,
    kStageRender = 140,
    kStageSurround = 150,
    kStageBinaural = 160,
    kStageDone = 170,
    kStageAppended = 175,
    kStagePending = 180,
    kStageMix = 190,
    kStageDrop = 195,
    kStageEnd = 200,
};

// Speaker order of the surround layout.
enum SpatialSpeaker : int { kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerSL, kSpeakerSR, kSpeakerRC, kSpeakerCount };

struct SpatialEngine {
    static constexpr int kBlock = 128;
    static constexpr int kMaxRendered = 16384;

    std::atomic<int> stage{0};
    PhononContext context = nullptr;
    PhononHrtf hrtf = nullptr;
    PhononBinaural binauralL = nullptr, binauralR = nullptr;
    std::array<PhononBinaural, kSpeakerCount> speakers{};

    std::array<float, kBlock> monoIn{};
    std::array<float, kBlock> effectL{}, effectR{};
    std::array<float, kBlock> savedL{}, savedR{};
    std::array<std::array<float, kBlock>, kSpeakerCount> feeds{};
    std::array<float, kBlock> mixL{}, mixR{};
    std::array<float, kBlock> workL{}, workR{};  // one block of input being rendered
    // The last input blocks rendered, oldest first from historyNext: the
    // effects of a new layout hear them before they take over.
    static constexpr int kHistoryBlocks = 16;
    std::array<float, kHistoryBlocks * kBlock> historyL{}, historyR{};
    int historyNext = 0;   // ring slot the next block goes to
    int historyCount = 0;  // blocks held
    std::array<float, kBlock> oldMixL{}, oldMixR{};      // the old layout's output during a crossfade
    std::array<float, 2 * kBlock> pendingL{}, pendingR{};
    int pendingCount = 0;
    std::array<float, kMaxRendered> renderedL{}, renderedR{};
    int renderedCount = 0;

    int blockSize = kBlock;
    int rate = 0;
    std::atomic<bool> initialised{false};
    std::atomic<bool> surround{false};
    std::atomic<bool> rearSpeaker{true};
    std::string errorText;
    std::mutex lock;

    // Renderer only: the blend as it glides to 3D Blend, and whether it
    // starts from dry (a fresh attachment) on the next block.
    audio::Glide blend;
    std::atomic<bool> blendFromDry{true};
    int blendHold = 0;  // frames that stay dry first: the wet path's latency and warm-up
    bool rendererHoldsLock = false;  // the renderer owns `lock` right now
    // A layout change keeps the old layout's effects for one block, which
    // the renderer crossfades into the new layout: 0 binaural, 1 surround,
    // -1 none. The old effects are released at the next layout change.
    int fadeFromLayout = -1;
    // Renderer: weight of the rear-centre speaker, moving over one block
    // when 3D Rear Speaker changes.
    float rearWeight = 1.0f;
};

// The engine, or null before its first use.
SpatialEngine* TheSpatialEngine();
// The engine, made on first use with the layout of 3D Mode and 3D Rear
// Speaker (GUI thread).
SpatialEngine& GetSpatialEngine();

// Loads the module (once per process), makes the context, the HRTF for
// `rate` and the effects of the current layout, and renders one silent
// block. False with the engine's error text set on failure.
bool InitSpatial(int rate);
// Binaural (false) or 5.1 surround (true); rebuilds the effects when the
// engine is initialised, and the first block of the new layout is
// crossfaded from the old one. No error text.
void SetSurroundMode(bool on);
// 3D Rear Speaker: takes effect with the next block.
void SetSpatialRearSpeaker(bool on);
// The last failure of InitSpatial ("" when none).
std::string SpatialErrorText();

// The unit vector from the listener at (x, y, z) to the source at `angle`
// degrees (0 ahead, positive to the right) on a circle of radius 1;
// (0, 0, -1) when the two meet.
PhononVector3 SpatialDirection(float angle, float x, float y, float z);

// Renders `count` interleaved stereo frames in place with blend `blend`
// (0..1): the frames become blend × rendered + (1 - blend) × dry.
void ProcessSpatialBlock(SpatialEngine& engine, float* frames, long count, float blend);

// The DSP procedure on the output stream (update thread). A fault or an
// exception inside the module switches 3D audio off (through the main
// window, WMU_SPATIAL_CRASHED) and is reported.
void SpatialProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// GUI thread: a fresh attachment of SpatialProc, or a switch back on while
// it is still attached (starts from dry and forgets an earlier crash).
void PrepareSpatialAttach();
// GUI thread: 3D audio switched off. The procedure glides to dry over a
// few milliseconds and then leaves the audio alone until it is removed
// with the other effects or switched on again.
void FadeOutSpatial();
bool SpatialFadedOut();
// WMU_SPATIAL_CRASHED handler: switches 3D audio off and speaks the report.
void OnSpatialCrashed();
// The crash report text for a procedure step, renderer stage and code.
std::string SpatialCrashReport(int step, int stage, uint32_t code);

// Where the module is loaded from: lib/libphonon.so beside the executable
// unless another path is set (tests load other builds). Setting a path
// shuts the engine down and forgets the loaded module.
std::string SpatialLibraryPath();
void SetSpatialLibraryPath(const std::string& path);
// Releases every module object and unloads the module (GUI thread).
void ShutdownSpatial();

}  // namespace tl
