/*
 * Incoming audio runs through a fixed chain: WriteFloat copies it in pieces of at most
 * kChunkFrames frames and clamps them, Resample resamples them by 1/pitch once a resampler exists,
 * and Speed writes them to the library. In nonlinear mode Speed first gathers whole hops and sets
 * the library's speed for each one from the planner. The planner is told the output so far as
 * read_ plus what the library still holds, so ReadFloat's count steers the speed plan. Flush
 * drains this chain in the same order.
 */
#include "platform/sonic/sonic_stream.h"

#include <algorithm>
#include <cmath>

#include <samplerate.h>
#include <sonic.h>

#include "platform/sonic/nonlinear_speed.h"

namespace tl::sonic {

namespace {

// Largest piece handed on at once, in frames.
constexpr int kChunkFrames = 4096;

// NaN and infinities become silence rather than full-scale samples.
void Clamp(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        samples[i] = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    }
}

}  // namespace

std::unique_ptr<SonicStream> SonicStream::Create(int sampleRate, int channels) {
    if (sampleRate < 1000 || sampleRate > 768000 || channels < 1 || channels > 8) return nullptr;
    sonicStream s = sonicCreateStream(sampleRate, channels);
    if (s == nullptr) return nullptr;
    return std::unique_ptr<SonicStream>(new SonicStream(s, sampleRate, channels));
}

SonicStream::SonicStream(sonicStreamStruct* stream, int rate, int channels)
    : stream_(stream), rate_(rate), channels_(channels) {}

SonicStream::~SonicStream() {
    if (resampler_ != nullptr) src_delete(resampler_);
    sonicDestroyStream(stream_);
}

// The negated test also turns the mode off for NaN and negative factors, and ApplySpeed then
// brings back the fixed speed.
void SonicStream::EnableNonlinearSpeedup(float factor) {
    if (!(factor > 0.0f)) {
        nonlinear_.reset();
        pending_.clear();
    } else {
        if (!nonlinear_) nonlinear_ = std::make_unique<NonlinearSpeed>(rate_, channels_);
        nonlinear_->SetFactor(factor);
    }
    ApplySpeed();
}

// In nonlinear mode the speed is set per hop in Speed instead. Example: speed 1.5 with pitch 2
// halves 1000 frames to 500, and the library at 0.75 turns them into about 667, which is 1000 /
// 1.5.
void SonicStream::ApplySpeed() {
    if (!nonlinear_) sonicSetSpeed(stream_, speed_ / pitch_);
}

void SonicStream::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed <= 0.0f) return;
    speed_ = speed;
    ApplySpeed();
}

void SonicStream::SetPitch(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return;
    pitch_ = factor;
    // Once made, the resampler stays in place when the pitch returns to 1, so Resample then runs
    // at ratio 1.
    if (factor != 1.0f && resampler_ == nullptr) {
        int error = 0;
        resampler_ = src_new(SRC_SINC_FASTEST, channels_, &error);
    }
    ApplySpeed();
}

bool SonicStream::WriteRaw(float* samples, int frames) {
    return sonicWriteFloatToStream(stream_, samples, frames) != 0;
}

bool SonicStream::Speed(const float* samples, int frames) {
    if (frames <= 0) return true;
    if (!nonlinear_) {
        // The copy is needed because WriteRaw takes a non-const pointer.
        scratch_.assign(samples, samples + static_cast<size_t>(frames) * channels_);
        Clamp(scratch_.data(), scratch_.size());
        return WriteRaw(scratch_.data(), frames);
    }
    // Whole hops only: each is weighed, given its local speed and written.
    pending_.insert(pending_.end(), samples, samples + static_cast<size_t>(frames) * channels_);
    const size_t hopSamples = static_cast<size_t>(nonlinear_->HopFrames()) * channels_;
    size_t used = 0;
    bool ok = true;
    // After a failed write the loop stops, and the hops not yet written stay in pending_.
    while (ok && pending_.size() - used >= hopSamples) {
        const float* hop = pending_.data() + used;
        // Total output so far is what was read plus what still waits in the library.
        const long long produced = read_ + sonicSamplesAvailable(stream_);
        sonicSetSpeed(stream_, static_cast<float>(nonlinear_->Plan(hop, speed_ / pitch_, speed_, produced)));
        scratch_.assign(hop, hop + hopSamples);
        Clamp(scratch_.data(), scratch_.size());
        ok = WriteRaw(scratch_.data(), nonlinear_->HopFrames());
        used += hopSamples;
    }
    // What remains is less than one hop.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return ok;
}

bool SonicStream::Resample(const float* samples, int frames, bool last) {
    if (resampler_ == nullptr) return Speed(samples, frames);
    const double ratio = 1.0 / pitch_;
    SRC_DATA d{};
    d.data_in = samples;
    d.input_frames = frames;
    d.src_ratio = ratio;
    d.end_of_input = last ? 1 : 0;
    // The 256 frames of slack cover rounding, and the loop runs again when the resampler has more
    // to give.
    const long room = static_cast<long>(frames * ratio) + 256;
    resampled_.resize(static_cast<size_t>(room) * channels_);
    bool ok = true;
    for (;;) {
        d.data_out = resampled_.data();
        d.output_frames = room;
        if (src_process(resampler_, &d) != 0) return false;
        // Speed comes before the && so that an earlier failure does not skip this output.
        ok = Speed(resampled_.data(), static_cast<int>(d.output_frames_gen)) && ok;
        d.data_in += d.input_frames_used * channels_;
        d.input_frames -= d.input_frames_used;
        // Done when the input is used up and, at the end, nothing more comes.
        if (d.input_frames <= 0 && (!last || d.output_frames_gen == 0)) break;
        // This stops the loop when the resampler makes no progress, so it cannot spin.
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
    }
    return ok;
}

bool SonicStream::WriteFloat(const float* samples, int frames) {
    if (samples == nullptr || frames <= 0) return true;
    written_ += frames;
    bool ok = true;
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunkFrames, frames - done);
        clamped_.assign(samples + static_cast<size_t>(done) * channels_,
                        samples + static_cast<size_t>(done + n) * channels_);
        Clamp(clamped_.data(), clamped_.size());
        ok = Resample(clamped_.data(), n, false) && ok;
        done += n;
    }
    return ok;
}

int SonicStream::ReadFloat(float* out, int maxFrames) {
    if (out == nullptr || maxFrames <= 0) return 0;
    // A negative result from the library counts as zero frames.
    const int got = std::max(0, sonicReadFloatFromStream(stream_, out, maxFrames));
    read_ += got;
    return got;
}

bool SonicStream::Flush() {
    bool ok = true;
    // The resampler's tail goes through Speed first and can add to pending_. The reset makes the
    // next write start fresh.
    if (resampler_ != nullptr) {
        ok = Resample(nullptr, 0, true);
        src_reset(resampler_);
    }
    if (!pending_.empty()) {
        // The last partial hop keeps the speed of the one before it.
        scratch_.assign(pending_.begin(), pending_.end());
        Clamp(scratch_.data(), scratch_.size());
        ok = WriteRaw(scratch_.data(), static_cast<int>(pending_.size() / static_cast<size_t>(channels_))) && ok;
        pending_.clear();
    }
    // The library is flushed last, so everything handed on above becomes readable.
    return sonicFlushStream(stream_) != 0 && ok;
}

}  // namespace tl::sonic
