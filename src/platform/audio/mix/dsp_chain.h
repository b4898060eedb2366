#pragma once
// One channel's DSP/FX chain: user procedures and effect units in one list,
// run from the highest priority to the lowest; an entry added with a
// priority equal to existing ones runs after them.
//
// Switching never clicks: an entry added while the channel plays fades in
// from the signal it is given (a short raised-cosine crossfade between its
// input and its output; entries there before the first block start at
// once, so a track starts as set), and
// a removed effect unit stays in the chain while it fades out to its input,
// then drops out. A removed procedure stops at once (its caller may free
// what it works on).
//
// Threads: Add/Remove/Find on any thread (short internal lock). Run on the
// thread that processes the channel, on a snapshot taken without holding the
// lock while the procedures run.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/bass.h"
#include "platform/audio/fx/fx_unit.h"

namespace tl::audio {

struct ChainEntry {
    DWORD handle = 0;
    int priority = 0;
    DSPPROC* dsp = nullptr;  // either a procedure ...
    void* user = nullptr;
    std::unique_ptr<FxUnit> fx;  // ... or an effect unit
    // The crossfades (see above).
    long fadedIn = 0;                   // frames of the fade-in done (processing thread)
    long fadedOut = 0;                  // frames of the fade-out done (processing thread)
    std::atomic<bool> removing{false};  // removed: fading out, not found any more
    std::atomic<bool> gone{false};      // faded out: skipped, dropped at the next change
};
using Chain = std::vector<std::shared_ptr<ChainEntry>>;

// Replaces NaN and infinite samples with silence, so one bad sample cannot
// poison an effect's state for the rest of a track.
void ReplaceNonFiniteSamples(float* samples, long count);

class DspChain {
public:
    DspChain() : chain_(std::make_shared<const Chain>()) {}

    void Add(std::shared_ptr<ChainEntry> entry);
    // True when an entry of that handle was there (and of that kind).
    bool Remove(DWORD handle, bool fx);
    std::shared_ptr<ChainEntry> Find(DWORD handle) const;
    std::shared_ptr<const Chain> Snapshot() const;
    bool Empty() const;

    // The channel's frames have started going through the chain: entries
    // added from now on fade in. Called by the processing thread.
    void NoteRunning() { running_.store(true, std::memory_order_relaxed); }

    // Frames of the fade of an entry coming in or going out (about 10 ms).
    static constexpr long kFadeFrames = 480;

    // Runs every entry over `frames` interleaved frames of `chans` channels.
    static void Run(const Chain& chain, DWORD channel, float* buffer, long frames, int chans);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Chain> chain_;  // guarded by mutex_; replaced, never changed in place
    std::atomic<bool> running_{false};
};

}  // namespace tl::audio
