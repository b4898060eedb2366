/*
 * Implements the shared side of engines that feed their own output stream. The stream callback
 * FillOutput drains outputQueue_. When the queue is empty, it copies source frames straight into
 * the output (at unity, once settled) or calls Refill. Refill reads a block through ReadSource and
 * either queues it unchanged or hands it to the engine's Process. ReadSource serves kept frames
 * from history_ before reading the source again, so a path change can move readPos_ back.
 * ChangePath and TakeEngineTail put the old path's next frames into tail_, and MixTail fades them
 * into what the new path queues; the output stream is freed or flushed only outside mutex_.
 */
#include "audio/tempo/stream_tempo_processor.h"

#include <algorithm>
#include <cmath>

#include "audio/tempo/stream_helpers.h"
#include "platform/audio/decode/resample.h"

namespace tl {

using namespace tempo_detail;

namespace {

// The crossfade between the straight path and the engine.
constexpr double kPathFadeSeconds = 0.010;
// Source frames kept for going back to what is being heard: more than any
// engine holds at its highest speed.
constexpr double kHistorySeconds = 2.0;
// Floor on the kept frames for low sample rates: at 22050 Hz, 2 s gives 44100 frames, so 65536 is
// kept instead.
constexpr long kMinHistoryFrames = 65536;

}  // namespace

StreamTempoProcessor::StreamTempoProcessor(int readFrames, DWORD seekFlags)
    : readFrames_(readFrames), seekFlags_(seekFlags) {}

// The engine's destructor releases (its hooks are gone by now).
StreamTempoProcessor::~StreamTempoProcessor() = default;

// The user pointer is the `this` passed to BASS_StreamCreate in Initialize; without one the stream
// ends at once.
DWORD StreamTempoProcessor::StreamProc(HSTREAM, void* buffer, DWORD length, void* user) {
    if (user == nullptr) return BASS_STREAMPROC_END;
    return static_cast<StreamTempoProcessor*>(user)->FillOutput(buffer, length);
}

HSTREAM StreamTempoProcessor::Initialize(DWORD source, float sampleRate) {
    // Release runs before the lock is taken because it locks mutex_ itself; a second Initialize
    // thus drops the previous stream and engine first.
    Release();
    std::lock_guard lock(mutex_);
    sourceChannel_ = source;
    sampleRate_ = sampleRate;
    ended_ = false;
    outputQueue_.Clear();

    BASS_CHANNELINFO info{};
    // Returns 0 when the source gives no info or no channels, before StartEngine runs.
    if (!BASS_ChannelGetInfo(source, &info) || info.chans == 0) return 0;
    channels_ = static_cast<int>(info.chans);
    // The engine starts before the buffers are sized, so after a failure readBuffer_ stays empty
    // and history_ stays null, and Refill refuses to run.
    if (!StartEngine()) return 0;
    readBuffer_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(readFrames_), 0.0f);
    history_ = std::make_unique<audio::FrameHistory>(
        channels_, std::max(kMinHistoryFrames, static_cast<long>(kHistorySeconds * sampleRate_)));
    RestartHistory();
    // At unity the straight path is taken; otherwise the engine is lined up to begin at the
    // source's current frame.
    path_ = AtUnity() ? Path::Direct : Path::Engine;
    if (path_ == Path::Engine) LineUp();

    // The stream is made last, with mutex_ still held, so a first callback waits until everything
    // it reads is set up.
    const HSTREAM stream = BASS_StreamCreate(static_cast<DWORD>(sampleRate_), static_cast<DWORD>(channels_),
                                             BASS_SAMPLE_FLOAT, &StreamProc, this);
    if (stream == 0) {
        StreamFailed();
        return 0;
    }
    outputStream_ = stream;
    return stream;
}

// outputStream_ is cleared under the lock, but the stream is freed without the lock: the stream's
// processing lock comes before mutex_, so freeing it with mutex_ held could deadlock with a
// running callback.
void StreamTempoProcessor::Release() {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        stream = outputStream_;
        outputStream_ = 0;
    }
    // Waits for a callback in progress; none runs after it returns.
    if (stream != 0) BASS_StreamFree(stream);
    // The engine is stopped only once the stream is gone, so no callback reaches engine state
    // while it is being torn down.
    std::lock_guard lock(mutex_);
    StopEngine();
    sourceChannel_ = 0;
    ended_ = false;
    outputQueue_.Clear();
    readBuffer_.clear();
    history_.reset();
    tail_.clear();
    tailFrames_ = tailUsed_ = 0;
}

void StreamTempoProcessor::SetTempo(float percent) {
    std::lock_guard lock(mutex_);
    // Only the engine is told here; a switch to or from the straight path happens on the next
    // Refill.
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

// The frame the processor reads next (the source itself may be further on
// when a path change went back to what is being heard).
double StreamTempoProcessor::GetPosition() const {
    std::lock_guard lock(mutex_);
    if (sourceChannel_ == 0) return 0.0;
    // Before a successful Initialize there are no kept frames, so the source's own position is
    // reported.
    if (!history_) return SecondsOf(sourceChannel_, BASS_ChannelGetPosition(sourceChannel_, BASS_POS_BYTE));
    // Frames become bytes of float samples: frame 44100 in stereo is 44100 x 2 x 4 = 352800 bytes,
    // which is 1 s at 44.1 kHz. A negative readPos_ counts as 0.
    const QWORD bytes = static_cast<QWORD>(std::max<int64_t>(0, readPos_)) * static_cast<QWORD>(channels_) * sizeof(float);
    return SecondsOf(sourceChannel_, bytes);
}

void StreamTempoProcessor::SetPosition(double seconds) {
    HSTREAM stream = 0;
    {
        std::lock_guard lock(mutex_);
        // A seek waits for the engine to take frames, and NaN is ignored.
        if (sourceChannel_ == 0 || !EngineReady() || std::isnan(seconds)) return;
        // Past the end means the end: the track then finishes at once.
        const double length = SecondsOf(sourceChannel_, BASS_ChannelGetLength(sourceChannel_, BASS_POS_BYTE));
        // Clamped to 0..length, and only the lower bound applies when the length is unknown (0).
        // For example, 500 s on a 300 s track seeks to 300.
        seconds = std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
        BASS_ChannelSetPosition(sourceChannel_, BASS_ChannelSeconds2Bytes(sourceChannel_, seconds),
                                BASS_POS_BYTE | seekFlags_);
        // The engine, the queue and the kept frames all restart from the new position, and the
        // path is chosen again with no crossfade.
        RestartEngine();
        outputQueue_.Clear();
        ended_ = false;
        if (history_) RestartHistory();
        path_ = AtUnity() ? Path::Direct : Path::Engine;
        stream = outputStream_;
    }
    // Flushed after unlocking, as the lock order requires, so output buffered from before the seek
    // is dropped.
    FlushOutput(stream);
}

double StreamTempoProcessor::Speed(double lo, double hi) const { return SpeedOf(tempo_, rate_, lo, hi); }

// Exact comparisons: any nonzero tempo or pitch, however small, keeps the engine path.
bool StreamTempoProcessor::AtUnity() const { return tempo_ == 0.0f && pitch_ == 0.0f && rate_ == 1.0f; }

void StreamTempoProcessor::RestartHistory() {
    const QWORD bytes = BASS_ChannelGetPosition(sourceChannel_, BASS_POS_BYTE);
    const QWORD frameBytes = static_cast<QWORD>(channels_) * sizeof(float);
    // Bytes become whole frames, and an unknown position counts as frame 0. For example, 16000
    // bytes of stereo float (8 bytes a frame) give frame 2000.
    readPos_ = bytes == kUnknownBytes ? 0 : static_cast<int64_t>(bytes / frameBytes);
    history_->Reset(readPos_);
    // After a seek the source may have frames again, so the end flag and any pending crossfade are
    // dropped.
    sourceDone_ = false;
    tail_.clear();
    tailFrames_ = tailUsed_ = 0;
}

int StreamTempoProcessor::ReadSource(float* out, int frames) {
    // readPos_ below the kept end means a path change went back; kept frames are served, up to
    // End, before the source is read.
    if (history_ && readPos_ < history_->End()) {
        const long n = history_->Copy(readPos_, out, frames);
        readPos_ += n;
        return static_cast<int>(n);
    }
    // Once the source has reported its end, it is not read again until RestartHistory.
    if (sourceDone_) return -1;
    const DWORD bytes = static_cast<DWORD>(frames) * static_cast<DWORD>(channels_) * sizeof(float);
    const DWORD got = BASS_ChannelGetData(sourceChannel_, out, bytes | BASS_DATA_FLOAT);
    // Both zero bytes and the error value end the source.
    if (got == 0 || got == kReadFailed) {
        sourceDone_ = true;
        return -1;
    }
    // Bytes become whole frames (4096 bytes of stereo float give 512 frames). Freshly read frames
    // are appended to the history so a later rewind can replay them.
    const int n = static_cast<int>(got / sizeof(float) / static_cast<DWORD>(channels_));
    if (history_) history_->Append(out, n);
    readPos_ += n;
    return n;
}

void StreamTempoProcessor::MixTail(size_t from) {
    if (tailUsed_ >= tailFrames_) return;
    const size_t chans = static_cast<size_t>(channels_);
    // Only frames queued since `from` can take the tail now, and the rest of the tail waits for
    // later calls. For example, a 441-frame tail with 256 frames queued mixes 256 and leaves 185.
    const long queued = static_cast<long>((outputQueue_.Size() - from) / chans);
    const long n = std::min(queued, tailFrames_ - tailUsed_);
    if (n <= 0) return;
    audio::Crossfade(tail_.data() + static_cast<size_t>(tailUsed_) * chans, outputQueue_.At(from), n, channels_,
                     tailUsed_, tailFrames_);
    tailUsed_ += n;
}

// The old path gives the next few milliseconds (the tail); the new one
// starts from the same source frame, and MixTail fades from one to the other.
void StreamTempoProcessor::ChangePath(Path want) {
    const size_t chans = static_cast<size_t>(channels_);
    // The fade is 10 ms in frames (441 at 44100 Hz) and at least 1.
    const long fade = std::max(1L, static_cast<long>(kPathFadeSeconds * sampleRate_));
    tail_.resize(static_cast<size_t>(fade) * chans);
    tailFrames_ = 0;
    // Toward the engine, the straight path's next frames go into tail_ and readPos_ is set back.
    // The lined-up engine then starts from the same source frame and re-reads those frames from
    // the history.
    if (want == Path::Engine) {
        const int64_t from = readPos_;
        while (tailFrames_ < fade) {
            const int n = ReadSource(tail_.data() + static_cast<size_t>(tailFrames_) * chans,
                                     static_cast<int>(fade - tailFrames_));
            // The source's end cuts the tail short, and tailFrames_ keeps what was read.
            if (n <= 0) break;
            tailFrames_ += n;
        }
        readPos_ = from;  // read again from the kept frames
        LineUp();
    } else {
        // Toward the straight path, the engine's next output becomes the tail, and reading resumes
        // at the source frame that output matches.
        readPos_ = TakeEngineTail(fade);
    }
    // With tailUsed_ at 0, Refill makes no further path decision until MixTail has used the whole
    // tail.
    tailUsed_ = 0;
    path_ = want;
}

int64_t StreamTempoProcessor::TakeEngineTail(long fade) {
    const size_t chans = static_cast<size_t>(channels_);
    // Where the engine's next output frame comes from in the source.
    const int64_t back = std::llround(std::max(0.0, HeldSourceFrames()));
    const int64_t to = std::clamp(readPos_ - back, history_->Begin(), readPos_);
    const size_t before = outputQueue_.Size();
    // readPos_ moves on while the engine is fed; callers set it back to the returned frame. At the
    // source's end SourceEnded queues what the engine holds, and the tail may be shorter.
    while (outputQueue_.Size() - before < static_cast<size_t>(fade) * chans) {
        const int n = ReadSource(readBuffer_.data(), readFrames_);
        if (n < 0) {
            SourceEnded();
            break;
        }
        Process(readBuffer_.data(), n);
    }
    tailFrames_ = std::min(fade, static_cast<long>((outputQueue_.Size() - before) / chans));
    // These frames leave the queue for tail_, so they are heard only through the crossfade.
    std::copy_n(outputQueue_.At(before), static_cast<size_t>(tailFrames_) * chans, tail_.begin());
    outputQueue_.Truncate(before);
    return to;
}

bool StreamTempoProcessor::Refill() {
    // Refuses before a completed Initialize or after the end, and FillOutput then stops filling.
    if (ended_ || !EngineReady() || readBuffer_.empty() || !history_) return false;
    // Path decisions wait until a running crossfade is finished, so a half-used tail is never
    // replaced.
    if (tailUsed_ >= tailFrames_) {
        const Path want = AtUnity() ? Path::Direct : Path::Engine;
        if (want != path_) {
            ChangePath(want);
        } else if (path_ == Path::Engine && WantsLineUp()) {
            // A fresh engine from the frame the old one reached, faded in.
            const long fade = std::max(1L, static_cast<long>(kPathFadeSeconds * sampleRate_));
            tail_.resize(static_cast<size_t>(fade) * static_cast<size_t>(channels_));
            readPos_ = TakeEngineTail(fade);
            LineUp();
            tailUsed_ = 0;
        }
    }
    // `before` marks where this call's output starts, which is where MixTail fades the tail in.
    const size_t before = outputQueue_.Size();
    const int frames = ReadSource(readBuffer_.data(), readFrames_);
    // At the end the engine's held frames are still queued, and the rest of the tail is mixed into
    // them.
    if (frames < 0) {
        ended_ = true;
        if (path_ == Path::Engine) SourceEnded();
        MixTail(before);
        return false;
    }
    if (path_ == Path::Direct)
        outputQueue_.Append(readBuffer_.data(), static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    else
        Process(readBuffer_.data(), frames);
    MixTail(before);
    return true;
}

DWORD StreamTempoProcessor::FillOutput(void* buffer, DWORD length) {
    std::lock_guard lock(mutex_);
    float* out = static_cast<float*>(buffer);
    // Counted in floats, so `target` covers the samples of all channels.
    const size_t target = length / sizeof(float);
    size_t done = 0;
    const size_t chans = static_cast<size_t>(channels_);
    while (done < target) {
        if (!outputQueue_.Empty()) {
            // Queued output goes first, so nothing made earlier is skipped or reordered.
            done += outputQueue_.Take(out + done, target - done);
            continue;
        }
        // Straight through and settled: the source's frames go to the output
        // as they are read.
        const size_t frames = chans > 0 ? (target - done) / chans : 0;
        if (!ended_ && path_ == Path::Direct && tailUsed_ >= tailFrames_ && frames > 0 && history_ &&
            EngineReady() && AtUnity()) {
            // The read is capped at 2^20 frames so the int conversion stays in range.
            const int n = ReadSource(out + done, static_cast<int>(std::min<size_t>(frames, 1 << 20)));
            if (n < 0) ended_ = true;
            else done += static_cast<size_t>(n) * chans;
            continue;
        }
        // Stops at the end, or when Refill makes nothing, and the rest becomes silence.
        if (ended_ || (!Refill() && outputQueue_.Empty())) break;
    }
    const bool over = ended_ && outputQueue_.Empty();
    // The call that delivers the last frames returns its full length with the end flag added.
    // Later calls return the flag alone.
    if (done == 0 && over) return BASS_STREAMPROC_END;
    // The unfilled rest is zeroed so the full requested length is returned.
    std::fill(out + done, out + target, 0.0f);
    DWORD result = static_cast<DWORD>(target * sizeof(float));
    if (over) result |= BASS_STREAMPROC_END;
    return result;
}

}  // namespace tl
