#include "platform/sonic/sonic_stream.h"

#include <algorithm>
#include <cmath>

#include <sonic.h>

#include "platform/sonic/nonlinear_speed.h"

namespace tl::sonic {

namespace {

// Largest piece handed to the library at once, in frames.
constexpr int kWriteChunkFrames = 4096;

}  // namespace

std::unique_ptr<SonicStream> SonicStream::Create(int sampleRate, int channels) {
    if (sampleRate < 1000 || sampleRate > 768000 || channels < 1 || channels > 8) return nullptr;
    sonicStream s = sonicCreateStream(sampleRate, channels);
    if (s == nullptr) return nullptr;
    return std::unique_ptr<SonicStream>(new SonicStream(s, sampleRate, channels));
}

SonicStream::SonicStream(sonicStreamStruct* stream, int rate, int channels)
    : stream_(stream), rate_(rate), channels_(channels) {}

SonicStream::~SonicStream() { sonicDestroyStream(stream_); }

void SonicStream::EnableNonlinearSpeedup(float factor) {
    if (!(factor > 0.0f)) {
        nonlinear_.reset();
        pending_.clear();
        sonicSetSpeed(stream_, speed_);
        return;
    }
    if (!nonlinear_) nonlinear_ = std::make_unique<NonlinearSpeed>(rate_, channels_);
    nonlinear_->SetFactor(factor);
}

void SonicStream::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed <= 0.0f) return;
    speed_ = speed;
    if (!nonlinear_) sonicSetSpeed(stream_, speed);
}

void SonicStream::SetPitch(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return;
    pitch_ = factor;
    sonicSetPitch(stream_, factor);
}

bool SonicStream::WriteRaw(float* samples, int frames) {
    for (int i = 0, n = frames * channels_; i < n; ++i) {
        const float x = samples[i];
        samples[i] = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    }
    return sonicWriteFloatToStream(stream_, samples, frames) != 0;
}

bool SonicStream::WriteFloat(const float* samples, int frames) {
    if (samples == nullptr || frames <= 0) return true;
    written_ += frames;
    if (!nonlinear_) {
        for (int done = 0; done < frames;) {
            const int n = std::min(kWriteChunkFrames, frames - done);
            scratch_.assign(samples + static_cast<size_t>(done) * channels_,
                            samples + static_cast<size_t>(done + n) * channels_);
            if (!WriteRaw(scratch_.data(), n)) return false;
            done += n;
        }
        return true;
    }
    // Whole hops only: each is weighed, given its local speed and written.
    pending_.insert(pending_.end(), samples, samples + static_cast<size_t>(frames) * channels_);
    const size_t hopSamples = static_cast<size_t>(nonlinear_->HopFrames()) * channels_;
    size_t used = 0;
    bool ok = true;
    while (ok && pending_.size() - used >= hopSamples) {
        const float* hop = pending_.data() + used;
        sonicSetSpeed(stream_, static_cast<float>(nonlinear_->Plan(hop, speed_)));
        scratch_.assign(hop, hop + hopSamples);
        ok = WriteRaw(scratch_.data(), nonlinear_->HopFrames());
        used += hopSamples;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return ok;
}

int SonicStream::ReadFloat(float* out, int maxFrames) {
    if (out == nullptr || maxFrames <= 0) return 0;
    const int got = std::max(0, sonicReadFloatFromStream(stream_, out, maxFrames));
    read_ += got;
    return got;
}

bool SonicStream::Flush() {
    bool ok = true;
    if (!pending_.empty()) {
        // The last partial hop keeps the speed of the one before it.
        scratch_.assign(pending_.begin(), pending_.end());
        ok = WriteRaw(scratch_.data(), static_cast<int>(pending_.size() / static_cast<size_t>(channels_)));
        pending_.clear();
    }
    return sonicFlushStream(stream_) != 0 && ok;
}

}  // namespace tl::sonic
