#include "audio/tempo/signalsmith_processor.h"

#include <algorithm>
#include <cmath>

#include "audio/tempo/stream_helpers.h"
#include "settings/settings.h"

namespace tl {

namespace {

using namespace tempo_detail;

constexpr int kBlockFrames = 1024;
constexpr double kMinSpeed = 0.1;
constexpr double kMaxSpeed = 10.0;

}  // namespace

stretch::Layout SignalsmithLayout(int preset, int rate, int channels) {
    stretch::Layout l;
    l.sampleRate = rate;
    l.channels = channels;
    if (preset <= 0) {
        l.blockSamples = static_cast<int>(rate * 0.12);
        l.intervalSamples = static_cast<int>(rate * 0.03);
        l.splitComputation = false;
        l.engine = stretch::Engine::Finer;
    } else {
        l.blockSamples = static_cast<int>(rate * 0.1);
        l.intervalSamples = static_cast<int>(rate * 0.04);
        l.splitComputation = true;
        l.engine = stretch::Engine::Faster;
    }
    return l;
}

SignalsmithProcessor::SignalsmithProcessor() = default;

SignalsmithProcessor::~SignalsmithProcessor() { Release(); }

DWORD SignalsmithProcessor::StreamProc(HSTREAM, void* buffer, DWORD length, void* user) {
    if (user == nullptr) return BASS_STREAMPROC_END;
    return static_cast<SignalsmithProcessor*>(user)->FillOutput(buffer, length);
}

void SignalsmithProcessor::ApplyTranspose() {
    // The tonality limit is read afresh each time: the settings may change.
    const int limitHz = TheSettings().tonalityLimit;
    const double limit = limitHz >= 1 && sampleRate_ > 0.0f ? limitHz / static_cast<double>(sampleRate_) : 0.0;
    stretcher_.SetTransposeSemitones(std::isfinite(pitch_) ? pitch_ : 0.0, limit);
}

HSTREAM SignalsmithProcessor::Initialize(DWORD source, float sampleRate) {
    Release();
    std::unique_lock lock(mutex_);
    sourceChannel_ = source;
    sampleRate_ = sampleRate;
    ended_ = false;
    outputQueue_.Clear();

    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(source, &info) || info.chans == 0) return 0;
    channels_ = static_cast<int>(info.chans);
    const int rate = static_cast<int>(sampleRate_);
    if (!stretcher_.Configure(SignalsmithLayout(TheSettings().preset, rate, channels_))) return 0;
    ApplyTranspose();
    stretcher_.Reset();

    const size_t chans = static_cast<size_t>(channels_);
    readBuffer_.assign(chans * kBlockFrames, 0.0f);
    inputs_.assign(chans, std::vector<float>(kBlockFrames, 0.0f));
    outputs_.assign(chans, std::vector<float>(kBlockFrames, 0.0f));
    inputPtrs_.assign(chans, nullptr);
    outputPtrs_.assign(chans, nullptr);

    Prime();
    const HSTREAM stream = BASS_StreamCreate(static_cast<DWORD>(rate), static_cast<DWORD>(channels_),
                                             BASS_SAMPLE_FLOAT, &StreamProc, this);
    if (stream == 0) {
        // The fallback engine starts the track from its beginning.
        BASS_ChannelSetPosition(source, 0, BASS_POS_BYTE);
        return 0;
    }
    outputStream_ = stream;
    return stream;
}

// Runs the first latency's worth of the track through with its output
// thrown away, so that the output starts with the start of the track. The
// stretcher's leading silence is Latency() x max(1, 1 / speed) frames; the
// priming block gives exactly that many at the current speed, so the track
// starts on time and at its speed.
void SignalsmithProcessor::Prime() {
    const int latency = stretcher_.Latency();
    if (latency <= 0) return;
    const double speed = SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed);
    const long frames = std::lround(latency * std::max(1.0, speed));
    std::vector<float> block(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    const DWORD got = BASS_ChannelGetData(sourceChannel_, block.data(),
                                          static_cast<DWORD>(block.size() * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == 0 || got == kReadFailed) return;
    const int n = static_cast<int>(got / sizeof(float) / static_cast<DWORD>(channels_));
    Stretch(block.data(), n, std::max(1, static_cast<int>(std::lround(n / speed))), false);
}

void SignalsmithProcessor::Release() {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        stream = outputStream_;
        outputStream_ = 0;
    }
    // Waits for a callback in progress; none runs after it returns.
    if (stream != 0) BASS_StreamFree(stream);
    std::lock_guard lock(mutex_);
    sourceChannel_ = 0;
    ended_ = false;
    outputQueue_.Clear();
    readBuffer_.clear();
    inputs_.clear();
    outputs_.clear();
    interleaved_.clear();
}

void SignalsmithProcessor::SetTempo(float percent) {
    std::lock_guard lock(mutex_);
    tempo_ = percent;
}

void SignalsmithProcessor::SetPitch(float semitones) {
    std::lock_guard lock(mutex_);
    pitch_ = semitones;
    ApplyTranspose();
}

void SignalsmithProcessor::SetRate(float factor) {
    std::lock_guard lock(mutex_);
    rate_ = factor;
}

float SignalsmithProcessor::GetTempo() const {
    std::lock_guard lock(mutex_);
    return tempo_;
}

float SignalsmithProcessor::GetPitch() const {
    std::lock_guard lock(mutex_);
    return pitch_;
}

float SignalsmithProcessor::GetRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

bool SignalsmithProcessor::IsActive() const {
    std::lock_guard lock(mutex_);
    return outputStream_ != 0;
}

DWORD SignalsmithProcessor::GetSourceChannel() const {
    std::lock_guard lock(mutex_);
    return sourceChannel_;
}

int SignalsmithProcessor::OutputFramesLocked(int inputFrames) const {
    const double speed = SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed);
    return std::max(1, static_cast<int>(inputFrames / speed + 0.5));
}

int SignalsmithProcessor::OutputFramesFor(int inputFrames) const {
    std::lock_guard lock(mutex_);
    return OutputFramesLocked(inputFrames);
}

double SignalsmithProcessor::StretcherSemitones() const {
    std::lock_guard lock(mutex_);
    return stretcher_.TransposeSemitones();
}

double SignalsmithProcessor::StretcherTonalityLimit() const {
    std::lock_guard lock(mutex_);
    return stretcher_.TonalityLimit();
}

int SignalsmithProcessor::StretcherLatency() const {
    std::lock_guard lock(mutex_);
    return stretcher_.Latency();
}

double SignalsmithProcessor::GetLength() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
}

double SignalsmithProcessor::GetPosition() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    return SecondsOf(sourceChannel_, BASS_ChannelGetPosition(sourceChannel_, BASS_POS_BYTE));
}

void SignalsmithProcessor::SetPosition(double seconds) {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        if (sourceChannel_ == 0 || std::isnan(seconds)) return;
        // Past the end means the end: the track then finishes at once.
        const double length = SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
        seconds = std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
        BASS_ChannelSetPosition(sourceChannel_, BASS_ChannelSeconds2Bytes(sourceChannel_, seconds), BASS_POS_BYTE);
        stretcher_.Reset();
        ApplyTranspose();
        outputQueue_.Clear();
        ended_ = false;
        stream = outputStream_;
    }
    FlushOutput(stream);
}

void SignalsmithProcessor::Stretch(const float* interleaved, int frames, int outFrames, bool keep) {
    const size_t chans = static_cast<size_t>(channels_);
    if (frames > 0 && inputs_[0].size() < static_cast<size_t>(frames))
        for (auto& ch : inputs_) ch.resize(static_cast<size_t>(frames));
    if (outputs_[0].size() < static_cast<size_t>(outFrames))
        for (auto& ch : outputs_) ch.resize(static_cast<size_t>(outFrames));
    for (size_t c = 0; c < chans; ++c) {
        inputPtrs_[c] = inputs_[c].data();
        outputPtrs_[c] = outputs_[c].data();
        if (interleaved == nullptr) {
            std::fill_n(inputs_[c].begin(), frames, 0.0f);
            continue;
        }
        for (int i = 0; i < frames; ++i) {
            const float x = interleaved[static_cast<size_t>(i) * chans + c];
            inputs_[c][static_cast<size_t>(i)] = std::isfinite(x) ? x : 0.0f;
        }
    }
    stretcher_.Process(inputPtrs_.data(), frames, outputPtrs_.data(), outFrames);
    if (!keep) return;
    interleaved_.resize(static_cast<size_t>(outFrames) * chans);
    for (int i = 0; i < outFrames; ++i)
        for (size_t c = 0; c < chans; ++c)
            interleaved_[static_cast<size_t>(i) * chans + c] = outputs_[c][static_cast<size_t>(i)];
    outputQueue_.Append(interleaved_.data(), interleaved_.size());
}

// At the end of the source: what the stretcher still holds is pushed out
// with silence, so the last moments of the track are heard. A little more
// than is owed is asked for (the engine keeps its ratio only to a fraction
// of a per cent, about the reserve it keeps); silence past the owed frames
// is then left out.
void SignalsmithProcessor::FlushTail() {
    const double speed = SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed);
    const double owed = stretcher_.PendingOutput();
    const double margin = stretcher_.OutputLatency() * std::max(1.0, 1.0 / speed);
    const size_t chans = static_cast<size_t>(channels_);
    const size_t before = outputQueue_.Size();
    for (double left = owed + margin; left >= 1.0;) {
        const int out = std::max(1, static_cast<int>(std::min(left, kBlockFrames / speed)));
        const int in = std::clamp(static_cast<int>(out * speed + 0.5), 1, kBlockFrames);
        Stretch(nullptr, in, out, true);
        left -= out;
    }
    const size_t keep = before + static_cast<size_t>(owed) * chans;
    size_t end = outputQueue_.Size();
    while (end > keep && end >= chans && outputQueue_.IsQuiet(end - chans, end)) end -= chans;
    outputQueue_.Truncate(end);
}

bool SignalsmithProcessor::Refill() {
    if (ended_ || channels_ == 0 || readBuffer_.empty()) return false;
    const DWORD got = BASS_ChannelGetData(sourceChannel_, readBuffer_.data(),
                                          static_cast<DWORD>(readBuffer_.size() * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == 0 || got == kReadFailed) {
        ended_ = true;
        FlushTail();
        return false;
    }
    const int frames = static_cast<int>(got / sizeof(float) / static_cast<DWORD>(channels_));
    Stretch(readBuffer_.data(), frames, OutputFramesLocked(frames), true);
    return true;
}

DWORD SignalsmithProcessor::FillOutput(void* buffer, DWORD length) {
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
    if (done == 0 && ended_) return BASS_STREAMPROC_END;
    std::fill(out + done, out + target, 0.0f);
    return static_cast<DWORD>(target * sizeof(float));
}

}  // namespace tl
