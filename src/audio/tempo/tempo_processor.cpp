/*
 * Keeps the one current tempo processor and the engine id used to create it, in a module built on
 * first use. Processors are made with a non-throwing new, so a failed allocation yields null.
 * GetTempoProcessor creates lazily, and DestroyTempoProcessor releases before deleting.
 */
#include "audio/tempo/tempo_processor.h"

#include <new>

#include "audio/tempo/signalsmith_processor.h"
#include "audio/tempo/soundtouch_processor.h"
#include "audio/tempo/speedy_processor.h"

namespace tl {

namespace {

// GUI thread only.
struct TempoModule {
    std::unique_ptr<TempoProcessor> current;
    int algorithm = kTempoSoundTouch;  // engine id for the next creation
};

TempoModule& Module() {
    static TempoModule module;
    return module;
}

}  // namespace

void SetTempoAlgorithm(int value) {
    // Any id other than the three known ones stores SoundTouch's; the change affects only the next
    // creation.
    Module().algorithm =
        (value == kTempoSoundTouch || value == kTempoSpeedy || value == kTempoSignalsmith) ? value
                                                                                          : kTempoSoundTouch;
}

int TempoAlgorithm() { return Module().algorithm; }

std::unique_ptr<TempoProcessor> CreateTempoProcessor(int id) {
    switch (id) {
        case kTempoSpeedy: return std::unique_ptr<TempoProcessor>(new (std::nothrow) SpeedyProcessor());
        case kTempoSignalsmith: return std::unique_ptr<TempoProcessor>(new (std::nothrow) SignalsmithProcessor());
        default: return std::unique_ptr<TempoProcessor>(new (std::nothrow) SoundTouchProcessor());
    }
}

TempoProcessor* GetTempoProcessor() {
    TempoModule& m = Module();
    if (!m.current) m.current = CreateTempoProcessor(m.algorithm);
    return m.current.get();
}

TempoProcessor* CurrentTempoProcessor() { return Module().current.get(); }

void DestroyTempoProcessor() {
    TempoModule& m = Module();
    if (!m.current) return;
    // Release runs before deletion so the output stream and engine state are freed by the
    // processor itself.
    m.current->Release();
    m.current.reset();
}

}  // namespace tl
