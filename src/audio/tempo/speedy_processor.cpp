#include "audio/tempo/speedy_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

SpeedyProcessor::SpeedyProcessor() = default;

SpeedyProcessor::~SpeedyProcessor() { Release(); }

DWORD SpeedyProcessor::StreamProc(HSTREAM, void* buffer, DWORD length, void* user) {
    if (user == nullptr) return BASS_STREAMPROC_END;
    return static_cast<SpeedyProcessor*>(user)->FillOutput(buffer, length);
}

bool SpeedyProcessor::NewSonicStream() {
    sonic_ = sonic::SonicStream::Create(static_cast<int>(sampleRate_), channels_);
    if (!sonic_) return false;
    if (nonlinear_) sonic_->EnableNonlinearSpeedup(kNonlinearFactor);
    ApplyMapping();
    return true;
}

void SpeedyProcessor::ApplyMapping() {
    if (!sonic_) return;
    sonic_->SetSpeed(static_cast<float>(SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed)));
    const float pitch = std::isfinite(pitch_) ? pitch_ : 0.0f;
    sonic_->SetPitch(std::pow(2.0f, pitch / 12.0f));
}

HSTREAM SpeedyProcessor::Initialize(DWORD source, float sampleRate) {
    Release();
    std::unique_lock lock(mutex_);
    sourceChannel_ = source;
    sampleRate_ = sampleRate;
    ended_ = false;
    outputQueue_.Clear();
    nonlinear_ = TheSettings().nonlinearSpeedup;

    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(source, &info) || info.chans == 0) return 0;
    channels_ = static_cast<int>(info.chans);
    if (!NewSonicStream()) return 0;
    readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);
    drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);

    const HSTREAM stream = BASS_StreamCreate(static_cast<DWORD>(sampleRate_), static_cast<DWORD>(channels_),
                                             BASS_SAMPLE_FLOAT, &StreamProc, this);
    if (stream == 0) {
        sonic_.reset();
        return 0;
    }
    outputStream_ = stream;
    return stream;
}

void SpeedyProcessor::Release() {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        stream = outputStream_;
        outputStream_ = 0;
    }
    // Waits for a callback in progress; none runs after it returns.
    if (stream != 0) BASS_StreamFree(stream);
    std::lock_guard lock(mutex_);
    sonic_.reset();
    sourceChannel_ = 0;
    ended_ = false;
    outputQueue_.Clear();
}

void SpeedyProcessor::SetTempo(float percent) {
    std::lock_guard lock(mutex_);
    tempo_ = percent;
    ApplyMapping();
}

void SpeedyProcessor::SetPitch(float semitones) {
    std::lock_guard lock(mutex_);
    pitch_ = semitones;
    ApplyMapping();
}

void SpeedyProcessor::SetRate(float factor) {
    std::lock_guard lock(mutex_);
    rate_ = factor;
    ApplyMapping();
}

float SpeedyProcessor::GetTempo() const {
    std::lock_guard lock(mutex_);
    return tempo_;
}

float SpeedyProcessor::GetPitch() const {
    std::lock_guard lock(mutex_);
    return pitch_;
}

float SpeedyProcessor::GetRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

bool SpeedyProcessor::IsActive() const {
    std::lock_guard lock(mutex_);
    return sonic_ != nullptr;
}

DWORD SpeedyProcessor::GetSourceChannel() const {
    std::lock_guard lock(mutex_);
    return sourceChannel_;
}

float SpeedyProcessor::SonicSpeed() const {
    std::lock_guard lock(mutex_);
    return sonic_ ? sonic_->Speed() : 0.0f;
}

float SpeedyProcessor::SonicPitch() const {
    std::lock_guard lock(mutex_);
    return sonic_ ? sonic_->Pitch() : 0.0f;
}

double SpeedyProcessor::GetLength() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
}

double SpeedyProcessor::GetPosition() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetPosition(sourceChannel_, BASS_POS_BYTE));
}

void SpeedyProcessor::SetPosition(double seconds) {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        if (sourceChannel_ == 0 || !sonic_ || std::isnan(seconds)) return;
        // Past the end means the end: the track then finishes at once.
        const double length = SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
        seconds = std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
        BASS_ChannelSetPosition(sourceChannel_, BASS_ChannelSeconds2Bytes(sourceChannel_, seconds),
                                BASS_POS_BYTE | BASS_POS_FLUSH);
        sonic_.reset();
        NewSonicStream();
        outputQueue_.Clear();
        ended_ = false;
        stream = outputStream_;
    }
    FlushOutput(stream);
}

void SpeedyProcessor::Drain() {
    for (;;) {
        const int frames = sonic_->ReadFloat(drainBuffer_.data(), kDrainFrames);
        if (frames <= 0) return;
        outputQueue_.Append(drainBuffer_.data(), static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    }
}

bool SpeedyProcessor::Refill() {
    if (ended_ || !sonic_) return false;
    const DWORD got = BASS_ChannelGetData(sourceChannel_, readBuffer_.data(),
                                          static_cast<DWORD>(readBuffer_.size() * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == 0 || got == kReadFailed) {
        ended_ = true;
        sonic_->Flush();
        Drain();
        return false;
    }
    const int frames = static_cast<int>(got / sizeof(float) / static_cast<DWORD>(channels_));
    sonic_->WriteFloat(readBuffer_.data(), frames);
    Drain();
    return true;
}

DWORD SpeedyProcessor::FillOutput(void* buffer, DWORD length) {
    std::lock_guard lock(mutex_);
    float* out = static_cast<float*>(buffer);
    const size_t target = length / sizeof(float);
    size_t done = 0;
    while (done < target) {
        if (!outputQueue_.Empty()) {
            done += outputQueue_.Take(out + done, target - done);
            continue;
        }
        if (ended_ || (!Refill() && outputQueue_.Empty())) {
            std::fill(out + done, out + target, 0.0f);
            break;
        }
    }
    DWORD result = static_cast<DWORD>(target * sizeof(float));
    if (ended_ && outputQueue_.Empty()) result |= BASS_STREAMPROC_END;
    return result;
}

}  // namespace tl
