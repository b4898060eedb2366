#include "audio/tempo/stream_tempo_processor.h"

#include <algorithm>
#include <cmath>

#include "audio/tempo/stream_helpers.h"

namespace tl {

using namespace tempo_detail;

StreamTempoProcessor::StreamTempoProcessor(int readFrames, DWORD seekFlags)
    : readFrames_(readFrames), seekFlags_(seekFlags) {}

// The engine's destructor releases (its hooks are gone by now).
StreamTempoProcessor::~StreamTempoProcessor() = default;

DWORD StreamTempoProcessor::StreamProc(HSTREAM, void* buffer, DWORD length, void* user) {
    if (user == nullptr) return BASS_STREAMPROC_END;
    return static_cast<StreamTempoProcessor*>(user)->FillOutput(buffer, length);
}

HSTREAM StreamTempoProcessor::Initialize(DWORD source, float sampleRate) {
    Release();
    std::lock_guard lock(mutex_);
    sourceChannel_ = source;
    sampleRate_ = sampleRate;
    ended_ = false;
    outputQueue_.Clear();

    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(source, &info) || info.chans == 0) return 0;
    channels_ = static_cast<int>(info.chans);
    if (!StartEngine()) return 0;
    readBuffer_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(readFrames_), 0.0f);

    const HSTREAM stream = BASS_StreamCreate(static_cast<DWORD>(sampleRate_), static_cast<DWORD>(channels_),
                                             BASS_SAMPLE_FLOAT, &StreamProc, this);
    if (stream == 0) {
        StreamFailed();
        return 0;
    }
    outputStream_ = stream;
    return stream;
}

void StreamTempoProcessor::Release() {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        stream = outputStream_;
        outputStream_ = 0;
    }
    // Waits for a callback in progress; none runs after it returns.
    if (stream != 0) BASS_StreamFree(stream);
    std::lock_guard lock(mutex_);
    StopEngine();
    sourceChannel_ = 0;
    ended_ = false;
    outputQueue_.Clear();
    readBuffer_.clear();
}

void StreamTempoProcessor::SetTempo(float percent) {
    std::lock_guard lock(mutex_);
    tempo_ = percent;
    SpeedChanged();
}

void StreamTempoProcessor::SetPitch(float semitones) {
    std::lock_guard lock(mutex_);
    pitch_ = semitones;
    PitchChanged();
}

void StreamTempoProcessor::SetRate(float factor) {
    std::lock_guard lock(mutex_);
    rate_ = factor;
    SpeedChanged();
}

float StreamTempoProcessor::GetTempo() const {
    std::lock_guard lock(mutex_);
    return tempo_;
}

float StreamTempoProcessor::GetPitch() const {
    std::lock_guard lock(mutex_);
    return pitch_;
}

float StreamTempoProcessor::GetRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

bool StreamTempoProcessor::IsActive() const {
    std::lock_guard lock(mutex_);
    return outputStream_ != 0;
}

DWORD StreamTempoProcessor::GetSourceChannel() const {
    std::lock_guard lock(mutex_);
    return sourceChannel_;
}

double StreamTempoProcessor::GetLength() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
}

double StreamTempoProcessor::GetPosition() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetPosition(sourceChannel_, BASS_POS_BYTE));
}

void StreamTempoProcessor::SetPosition(double seconds) {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        if (sourceChannel_ == 0 || !EngineReady() || std::isnan(seconds)) return;
        // Past the end means the end: the track then finishes at once.
        const double length = SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
        seconds = std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
        BASS_ChannelSetPosition(sourceChannel_, BASS_ChannelSeconds2Bytes(sourceChannel_, seconds),
                                BASS_POS_BYTE | seekFlags_);
        RestartEngine();
        outputQueue_.Clear();
        ended_ = false;
        stream = outputStream_;
    }
    FlushOutput(stream);
}

int StreamTempoProcessor::ReadSource(float* out, int frames) {
    const DWORD bytes = static_cast<DWORD>(frames) * static_cast<DWORD>(channels_) * sizeof(float);
    const DWORD got = BASS_ChannelGetData(sourceChannel_, out, bytes | BASS_DATA_FLOAT);
    if (got == 0 || got == kReadFailed) return -1;
    return static_cast<int>(got / sizeof(float) / static_cast<DWORD>(channels_));
}

bool StreamTempoProcessor::Refill() {
    if (ended_ || !EngineReady() || readBuffer_.empty()) return false;
    const int frames = ReadSource(readBuffer_.data(), readFrames_);
    if (frames < 0) {
        ended_ = true;
        SourceEnded();
        return false;
    }
    Process(readBuffer_.data(), frames);
    return true;
}

DWORD StreamTempoProcessor::FillOutput(void* buffer, DWORD length) {
    std::lock_guard lock(mutex_);
    float* out = static_cast<float*>(buffer);
    const size_t target = length / sizeof(float);
    size_t done = 0;
    while (done < target) {
        if (!outputQueue_.Empty()) {
            done += outputQueue_.Take(out + done, target - done);
            continue;
        }
        if (ended_ || (!Refill() && outputQueue_.Empty())) break;
    }
    const bool over = ended_ && outputQueue_.Empty();
    if (done == 0 && over) return BASS_STREAMPROC_END;
    std::fill(out + done, out + target, 0.0f);
    DWORD result = static_cast<DWORD>(target * sizeof(float));
    if (over) result |= BASS_STREAMPROC_END;
    return result;
}

}  // namespace tl
