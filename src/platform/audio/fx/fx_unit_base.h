#pragma once
// Common frame of the effect units: parameter hand-over through FxParamBox,
// a reset request that the update thread carries out, and the creators of
// the seven effect types (fx_factory.cpp picks one by BASS_FX_* type).

#include <atomic>
#include <memory>

#include "platform/audio/bass_fx.h"
#include "platform/audio/fx/fx_param_box.h"
#include "platform/audio/fx/fx_unit.h"
#include "platform/audio/mix/glide.h"

namespace tl::audio {

// Derived classes provide:
//   static Params Sanitize(const Params&)   clamps every field into range
//   void Configure(const Params&, bool snap)
//                                           update thread: new settings; they
//                                           glide from the old ones unless
//                                           `snap` (nothing processed yet, or
//                                           the signal was just cleared)
//   void Clear()                            update thread: forget the signal
//                                           and finish any glide at once
//   void Run(float* buffer, long frames)    update thread: process in place
// None of them may allocate, lock or block.
template <class Derived, class Params>
class FxUnitBase : public FxUnit {
public:
    FxUnitBase(int freq, int chans, const Params& defaults)
        : freq_(freq > 0 ? freq : 44100),
          chans_(chans > 0 ? chans : 1),
          glideFrames_(GlideFrames(freq_)),
          box_(Derived::Sanitize(defaults)) {}

    bool SetParameters(const void* params) override {
        if (params == nullptr) return false;
        box_.Set(Derived::Sanitize(*static_cast<const Params*>(params)));
        return true;
    }
    bool GetParameters(void* params) const override {
        if (params == nullptr) return false;
        *static_cast<Params*>(params) = box_.Get();
        return true;
    }
    void Process(float* buffer, long frames) override {
        if (buffer == nullptr || frames <= 0) return;
        if (resetRequested_.exchange(false, std::memory_order_acquire)) {
            static_cast<Derived*>(this)->Clear();
            fresh_ = true;
        }
        Params p;
        if (box_.Take(p)) static_cast<Derived*>(this)->Configure(p, fresh_);
        fresh_ = false;
        static_cast<Derived*>(this)->Run(buffer, frames);
    }
    void Reset() override { resetRequested_.store(true, std::memory_order_release); }

protected:
    const int freq_;   // Hz
    const int chans_;  // interleaved channels
    const int glideFrames_;  // frames a parameter change takes

private:
    FxParamBox<Params> box_;
    std::atomic<bool> resetRequested_{false};
    bool fresh_ = true;  // update thread: nothing processed since creation or the last clear
};

std::unique_ptr<FxUnit> CreateFreeverbFx(int freq, int chans);
std::unique_ptr<FxUnit> CreateDx8ReverbFx(int freq, int chans);
std::unique_ptr<FxUnit> CreateI3dl2ReverbFx(int freq, int chans);
std::unique_ptr<FxUnit> CreateEchoFx(int freq, int chans);
std::unique_ptr<FxUnit> CreateVolumeFx(int freq, int chans);
std::unique_ptr<FxUnit> CreatePeakEqFx(int freq, int chans);
std::unique_ptr<FxUnit> CreateCompressorFx(int freq, int chans);

}  // namespace tl::audio
