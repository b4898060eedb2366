/*
 * Keeps the DSP and effect chain as an immutable shared vector that is replaced whole on each
 * change. Add and Remove copy the current chain under the mutex, edit the copy and swap the
 * pointer, so a Snapshot held by the processing thread stays unchanged while Run walks it. Run
 * calls each entry's effect object or DSP callback in order.
 */
#include "platform/audio/dsp_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>


namespace tl::audio {

void DspChain::Add(std::shared_ptr<ChainEntry> entry) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Chain>(*chain_);
    // After every entry of a higher or equal priority.
    auto at = std::find_if(next->begin(), next->end(),
                           [&](const std::shared_ptr<ChainEntry>& e) { return e->priority < entry->priority; });
    next->insert(at, std::move(entry));
    chain_ = std::move(next);
}

bool DspChain::Remove(DWORD handle, bool fx) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Chain>(*chain_);
    // Only the first match is removed, and its kind must match, so an effect and a DSP callback
    // sharing a handle are separate entries.
    auto it = std::find_if(next->begin(), next->end(), [&](const std::shared_ptr<ChainEntry>& e) {
        return e->handle == handle && (e->fx != nullptr) == fx;
    });
    if (it == next->end()) return false;
    next->erase(it);
    chain_ = std::move(next);
    return true;
}

// Unlike Remove, Find ignores kind and returns the first entry with the handle.
std::shared_ptr<ChainEntry> DspChain::Find(DWORD handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : *chain_) {
        if (e->handle == handle) return e;
    }
    return nullptr;
}

std::shared_ptr<const Chain> DspChain::Snapshot() const {
    std::lock_guard lock(mutex_);
    return chain_;
}

bool DspChain::Empty() const {
    std::lock_guard lock(mutex_);
    return chain_->empty();
}

void ReplaceNonFiniteSamples(float* samples, long count) {
    // One cheap pass decides (NaN and the infinities have every exponent bit
    // set); the repair pass runs only for bad blocks.
    constexpr uint32_t kExponent = 0x7f800000u;
    uint32_t bad = 0;
    for (long i = 0; i < count; ++i) {
        uint32_t bits;
        // memcpy reads the float's bits without breaking aliasing rules.
        std::memcpy(&bits, samples + i, sizeof bits);
        bad |= static_cast<uint32_t>((bits & kExponent) == kExponent);
    }
    if (bad == 0) return;
    for (long i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
}

void DspChain::Run(const Chain& chain, DWORD channel, float* buffer, long frames, int chans) {
    if (frames <= 0) return;
    // For example, 256 frames × 2 channels × 4 bytes gives 2048.
    const auto bytes = static_cast<DWORD>(frames * chans * static_cast<long>(sizeof(float)));
    for (const auto& e : chain) {
        // An entry with an effect object uses it; one with neither an effect object nor a callback
        // is skipped.
        if (e->fx) {
            e->fx->Process(buffer, frames);
        } else if (e->dsp != nullptr) {
            e->dsp(e->handle, channel, buffer, bytes, e->user);
        }
    }
}

}  // namespace tl::audio
