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

SignalsmithProcessor::SignalsmithProcessor() : StreamTempoProcessor(kBlockFrames, 0) {}

SignalsmithProcessor::~SignalsmithProcessor() { Release(); }

void SignalsmithProcessor::ApplyTranspose() {
    // The tonality limit is read afresh each time: the settings may change.
    const int limitHz = TheSettings().tonalityLimit;
    const double limit = limitHz >= 1 && sampleRate_ > 0.0f ? limitHz / static_cast<double>(sampleRate_) : 0.0;
    stretcher_.SetTransposeSemitones(std::isfinite(pitch_) ? pitch_ : 0.0, limit);
}

bool SignalsmithProcessor::StartEngine() {
    if (!stretcher_.Configure(SignalsmithLayout(TheSettings().preset, static_cast<int>(sampleRate_), channels_)))
        return false;
    ApplyTranspose();
    stretcher_.Reset();

    const size_t chans = static_cast<size_t>(channels_);
    inputs_.assign(chans, std::vector<float>(kBlockFrames, 0.0f));
    outputs_.assign(chans, std::vector<float>(kBlockFrames, 0.0f));
    inputPtrs_.assign(chans, nullptr);
    outputPtrs_.assign(chans, nullptr);
    return true;
}

void SignalsmithProcessor::LineUp() {
    // The R2 engine keeps some state through a reset when the pitch moved
    // while it stood idle (a jump in its output some 0.1 s in); a fresh one
    // starts clean.
    if (stretcher_.IsConfigured() && stretcher_.CurrentLayout().engine == stretch::Engine::Faster)
        stretcher_.Configure(stretcher_.CurrentLayout());
    RestartEngine();
    Prime();
}

double SignalsmithProcessor::HeldSourceFrames() const {
    return stretcher_.PendingOutput() * SpeedOf(tempo_, rate_, kMinSpeed, kMaxSpeed);
}

// The fallback engine starts the track from its beginning.
void SignalsmithProcessor::StreamFailed() { BASS_ChannelSetPosition(sourceChannel_, 0, BASS_POS_BYTE); }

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
    const int n = ReadSource(block.data(), static_cast<int>(frames));
    if (n < 0) return;
    Stretch(block.data(), n, std::max(1, static_cast<int>(std::lround(n / speed))), false);
}

void SignalsmithProcessor::StopEngine() {
    inputs_.clear();
    outputs_.clear();
    interleaved_.clear();
}

void SignalsmithProcessor::RestartEngine() {
    stretcher_.Reset();
    ApplyTranspose();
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

void SignalsmithProcessor::Process(const float* interleaved, int frames) {
    Stretch(interleaved, frames, OutputFramesLocked(frames), true);
}

}  // namespace tl
