#include "platform/audio/mix/dsp_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>


namespace tl::audio {

namespace {

// The chain without the entries that have faded out.
std::shared_ptr<Chain> Live(const Chain& chain) {
    auto next = std::make_shared<Chain>();
    next->reserve(chain.size() + 1);
    for (const auto& e : chain)
        if (!e->gone.load(std::memory_order_acquire)) next->push_back(e);
    return next;
}

// Weight of the processed signal `at` frames into a fade-in.
float FadeInWeight(long at) {
    if (at >= DspChain::kFadeFrames) return 1.0f;
    return static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(at) + 0.5) / DspChain::kFadeFrames));
}

void Process(const ChainEntry& e, DWORD channel, float* buffer, long frames, DWORD bytes) {
    if (e.fx) {
        e.fx->Process(buffer, frames);
    } else if (e.dsp != nullptr) {
        e.dsp(e.handle, channel, buffer, bytes, e.user);
    }
}

}  // namespace

void DspChain::Add(std::shared_ptr<ChainEntry> entry) {
    if (!running_.load(std::memory_order_relaxed)) entry->fadedIn = kFadeFrames;
    std::lock_guard lock(mutex_);
    auto next = Live(*chain_);
    // After every entry of a higher or equal priority.
    auto at = std::find_if(next->begin(), next->end(),
                           [&](const std::shared_ptr<ChainEntry>& e) { return e->priority < entry->priority; });
    next->insert(at, std::move(entry));
    chain_ = std::move(next);
}

bool DspChain::Remove(DWORD handle, bool fx) {
    std::lock_guard lock(mutex_);
    auto next = Live(*chain_);
    auto it = std::find_if(next->begin(), next->end(), [&](const std::shared_ptr<ChainEntry>& e) {
        return e->handle == handle && (e->fx != nullptr) == fx && !e->removing.load(std::memory_order_relaxed);
    });
    if (it == next->end()) return false;
    if (fx) {
        (*it)->removing.store(true, std::memory_order_release);  // fades out, then drops out
    } else {
        next->erase(it);
    }
    chain_ = std::move(next);
    return true;
}

std::shared_ptr<ChainEntry> DspChain::Find(DWORD handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : *chain_) {
        if (e->handle == handle && !e->removing.load(std::memory_order_relaxed)) return e;
    }
    return nullptr;
}

std::shared_ptr<const Chain> DspChain::Snapshot() const {
    std::lock_guard lock(mutex_);
    return chain_;
}

bool DspChain::Empty() const {
    std::lock_guard lock(mutex_);
    for (const auto& e : *chain_)
        if (!e->removing.load(std::memory_order_relaxed)) return false;
    return true;
}

void ReplaceNonFiniteSamples(float* samples, long count) {
    // One cheap pass decides (NaN and the infinities have every exponent bit
    // set); the repair pass runs only for bad blocks.
    constexpr uint32_t kExponent = 0x7f800000u;
    uint32_t bad = 0;
    for (long i = 0; i < count; ++i) {
        uint32_t bits;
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
    const auto bytes = static_cast<DWORD>(frames * chans * static_cast<long>(sizeof(float)));
    thread_local std::vector<float> dry;  // grows to the largest block, then stays
    for (const auto& entry : chain) {
        ChainEntry& e = *entry;
        if (e.gone.load(std::memory_order_relaxed)) continue;
        const bool out = e.removing.load(std::memory_order_acquire);
        if (!out && e.fadedIn >= kFadeFrames) {
            Process(e, channel, buffer, frames, bytes);
            continue;
        }
        const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(chans);
        if (dry.size() < n) dry.resize(n);
        std::copy_n(buffer, n, dry.begin());
        if (out) {
            // Its output gives way to its input, from the weight it had
            // reached coming in.
            Process(e, channel, buffer, frames, bytes);
            const float from = FadeInWeight(e.fadedIn);
            for (long f = 0; f < frames; ++f) {
                const float w = from * (1.0f - FadeInWeight(e.fadedOut + f));
                float* x = buffer + static_cast<size_t>(f) * chans;
                const float* d = dry.data() + static_cast<size_t>(f) * chans;
                for (int c = 0; c < chans; ++c) x[c] = d[c] + w * (x[c] - d[c]);
            }
        } else {
            // Its input rises while the plain signal beside it falls, so
            // what it holds (an echo's delay, a reverb's tail) starts as
            // smoothly as what it passes.
            for (long f = 0; f < frames; ++f) {
                const float w = FadeInWeight(e.fadedIn + f);
                for (int c = 0; c < chans; ++c) buffer[static_cast<size_t>(f) * chans + c] *= w;
            }
            Process(e, channel, buffer, frames, bytes);
            for (long f = 0; f < frames; ++f) {
                const float w = FadeInWeight(e.fadedIn + f);
                for (int c = 0; c < chans; ++c) {
                    const size_t i = static_cast<size_t>(f) * chans + c;
                    buffer[i] += (1.0f - w) * dry[i];
                }
            }
        }
        if (out) {
            e.fadedOut += frames;
            if (e.fadedOut >= kFadeFrames) e.gone.store(true, std::memory_order_release);
        } else {
            e.fadedIn = std::min(kFadeFrames, e.fadedIn + frames);
        }
    }
}

}  // namespace tl::audio
