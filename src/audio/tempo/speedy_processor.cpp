/*
 * Feeds the decode channel's float frames through a Sonic stream and queues its output for the
 * output stream served by StreamTempoProcessor. StartEngine reads the nonlinear setting and builds
 * the Sonic stream with the current speed and pitch. RestartEngine, and LineUp through it, build a
 * fresh stream. Process writes each block and then drains all of Sonic's output into outputQueue_;
 * SourceEnded flushes before draining. Helpers marked mutex_ held run under the caller's lock,
 * while the public readers take the lock themselves.
 */
#include "audio/tempo/speedy_processor.h"

#include <algorithm>
#include <cmath>

#include "audio/tempo/stream_helpers.h"
#include "platform/sonic/sonic_stream.h"
#include "settings/settings.h"

namespace tl {

namespace {

using namespace tempo_detail;

constexpr int kReadFrames = 2048;
constexpr int kDrainFrames = 4096;
constexpr double kMinSpeed = 0.1;
constexpr double kMaxSpeed = 6.0;
constexpr float kNonlinearFactor = 1.0f;

}  // namespace

// A seek flushes the source too: a source without a position restarts.
SpeedyProcessor::SpeedyProcessor() : StreamTempoProcessor(kReadFrames, BASS_POS_FLUSH) {}

SpeedyProcessor::~SpeedyProcessor() { Release(); }

bool SpeedyProcessor::NewSonicStream() {
    sonic_ = sonic::SonicStream::Create(static_cast<int>(sampleRate_), channels_);
    if (!sonic_) return false;
    if (nonlinear_) sonic_->EnableNonlinearSpeedup(kNonlinearFactor);
    ApplyMapping();
    return true;
}

void SpeedyProcessor::ApplyMapping() {
    if (!sonic_) return;
    // Tempo 50% at rate 2 gives 1.5 x 2 = 3.0, which lies within the 6.0 cap.
    sonic_->SetSpeed(static_cast<float>(SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed)));
    const float pitch = std::isfinite(pitch_) ? pitch_ : 0.0f;
    // +12 semitones gives 2.0 and -12 gives 0.5; a non-finite pitch counts as 0, a factor of 1.0.
    sonic_->SetPitch(std::pow(2.0f, pitch / 12.0f));
}

bool SpeedyProcessor::StartEngine() {
    nonlinear_ = TheSettings().nonlinearSpeedup;
    if (!NewSonicStream()) return false;
    // Sized once, for kDrainFrames interleaved frames.
    drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);
    return true;
}

void SpeedyProcessor::StreamFailed() { sonic_.reset(); }

void SpeedyProcessor::StopEngine() { sonic_.reset(); }

void SpeedyProcessor::RestartEngine() {
    sonic_.reset();
    // The result is not checked; if creation fails, sonic_ stays null and EngineReady reports
    // false.
    NewSonicStream();
}

double SpeedyProcessor::HeldSourceFrames() const {
    if (!sonic_) return 0.0;
    // Estimates the source frames still inside Sonic: 10000 written and 4000 read at speed 2 leave
    // 2000. The result is clamped at 0.
    const double held = static_cast<double>(sonic_->FramesWritten()) - sonic_->FramesRead() * double(sonic_->Speed());
    return std::max(0.0, held);
}

bool SpeedyProcessor::EngineReady() const { return sonic_ != nullptr; }

void SpeedyProcessor::SpeedChanged() { ApplyMapping(); }

void SpeedyProcessor::PitchChanged() { ApplyMapping(); }

bool SpeedyProcessor::IsActive() const {
    std::lock_guard lock(mutex_);
    return sonic_ != nullptr;
}

float SpeedyProcessor::SonicSpeed() const {
    std::lock_guard lock(mutex_);
    return sonic_ ? sonic_->Speed() : 0.0f;
}

float SpeedyProcessor::SonicPitch() const {
    std::lock_guard lock(mutex_);
    return sonic_ ? sonic_->Pitch() : 0.0f;
}

void SpeedyProcessor::Drain() {
    for (;;) {
        // Loops until Sonic has nothing left, so its output never builds up between blocks.
        const int frames = sonic_->ReadFloat(drainBuffer_.data(), kDrainFrames);
        if (frames <= 0) return;
        outputQueue_.Append(drainBuffer_.data(), static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    }
}

void SpeedyProcessor::Process(const float* interleaved, int frames) {
    sonic_->WriteFloat(interleaved, frames);
    Drain();
}

void SpeedyProcessor::SourceEnded() {
    // Flush pushes out the input Sonic still holds, so the end of the track is heard.
    sonic_->Flush();
    Drain();
}

}  // namespace tl
