/*
 * Drives one channel: pulls audio from its ChannelSource, runs DSP and taps, and for playback
 * feeds a ring buffer in a PlaySlot attached to the current mixer. Fill converts the source audio
 * to the mixer's rate and layout and records markers that link ring write totals to source frames.
 * Positions and syncs therefore follow what the listener hears rather than what was decoded.
 * procMutex_ serializes source access (reads, seeks, restarts, source attributes), and most
 * callers wait up to kCallbackWait for it. stateMutex_ guards markers_, pending_ and syncs_. Sync
 * callbacks are collected as DueSync entries and run after stateMutex_ is released. Decode
 * channels skip the ring and are read through GetData.
 */
#include "platform/audio/mix/channel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio/mix/core_state.h"
#include "platform/audio/mix/denormals.h"
#include "platform/audio/mix/update_thread.h"

namespace tl::audio {

namespace {

// How long an operation waits for a callback in progress on the channel.
constexpr auto kCallbackWait = std::chrono::seconds(1);
// The largest source read per Fill round, and the amount Play primes before the update thread
// takes over.
constexpr long kChunkFrames = 2048;
// All ones: returned for an unknown length and rejected as a byte position.
constexpr QWORD kUnknown = ~QWORD{0};

// Strips the high byte, so flag bits such as BASS_SYNC_MIXTIME don't affect kind comparisons.
DWORD SyncKind(DWORD type) { return type & 0x00FFFFFFu; }

}  // namespace

// Entries with a null proc are skipped.
void RunSyncs(const std::vector<DueSync>& due) {
    for (const DueSync& s : due) {
        if (s.proc != nullptr) s.proc(s.handle, s.channel, s.data, s.user);
    }
}

Channel::Channel(DWORD handle, ChannelFormat format, std::unique_ptr<ChannelSource> source)
    : handle_(handle), format_(std::move(format)), source_(std::move(source)) {
    // The baseline for change detection, so only a change after construction raises
    // metaGeneration_.
    seenMeta_ = source_->MetaGeneration();
}

Channel::~Channel() {
    // Free clears attachedTo_, so this detaches only a slot that Free did not already detach.
    if (slot_ && attachedTo_ != nullptr) attachedTo_->Detach(slot_.get());
}

// ---------------------------------------------------------------- transport

bool Channel::EnsureSlot() {
    if (hasSlot_.load()) return true;
    Mixer* mixer = CurrentMixer();
    if (mixer == nullptr) {
        SetError(BASS_ERROR_INIT);
        return false;
    }
    // One second more than the largest buffer attribute, at the mixer rate. TargetFrames keeps
    // four chunks of this free.
    const long capacity = static_cast<long>((kMaxBufferMs + 1000) * static_cast<int64_t>(mixer->Rate()) / 1000);
    auto slot = std::make_unique<PlaySlot>(capacity, mixer->Chans());
    slot->gain.store(MixGain());
    if (!mixer->Attach(slot.get())) {
        SetError(BASS_ERROR_NOCHAN);
        return false;
    }
    converter_ = std::make_unique<PlaybackConverter>(format_.chans, mixer->Chans());
    readBuf_.resize(static_cast<size_t>(kChunkFrames) * format_.chans);
    slot_ = std::move(slot);
    attachedTo_ = mixer;
    // hasSlot_ becomes true only after slot_, converter_ and attachedTo_ are set, since other
    // paths read them after checking it.
    hasSlot_.store(true);
    // Runs after hasSlot_ is set, so the first marker sits at the ring's current write total.
    ResetTimeline(static_cast<double>(source_->PositionFrames()));
    return true;
}

BOOL Channel::Play(bool restart) {
    if (IsDecode()) {
        SetError(BASS_ERROR_DECODE);
        return FALSE;
    }
    if (CurrentMixer() == nullptr) {
        SetError(BASS_ERROR_INIT);
        return FALSE;
    }
    std::unique_lock lock(procMutex_, std::defer_lock);
    if (!lock.try_lock_for(kCallbackWait)) {
        SetError(BASS_ERROR_BUSY);
        return FALSE;
    }
    if (freed_.load()) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    if (!EnsureSlot()) return FALSE;
    // A seekable source goes back to 0. An unseekable one restarts only when asked, fails with
    // ENDED if it had ended and can't restart, and otherwise plays on from where it is.
    if (restart || ended_.load()) {
        if (!source_->Seekable()) {
            // A restart drops what a stream callback buffered, past end
            // included; without one, an ended unseekable source is done.
            if (!(restart && LockedRestart()) && ended_.load()) {
                SetError(BASS_ERROR_ENDED);
                return FALSE;
            }
        } else if (!LockedSeek(0)) {
            return FALSE;
        }
    }
    ended_.store(false);
    state_.store(State::Playing);
    // A first few milliseconds at once, so sound starts without waiting
    // for the update thread's next pass; it does the rest.
    std::vector<DueSync> due;
    // Primes only an empty ring: a resume after Pause plays the audio already buffered.
    if (slot_->ring.Buffered() == 0) Fill(due, kChunkFrames);
    // The slot goes active only after priming, so the mixer never starts on an empty ring it could
    // have had filled.
    slot_->active.store(true, std::memory_order_release);
    lock.unlock();
    OutputStateChanged(false);
    RunSyncs(due);
    WakeUpdateThread();
    return TRUE;
}

BOOL Channel::Pause() {
    if (IsDecode()) {
        SetError(BASS_ERROR_DECODE);
        return FALSE;
    }
    // Pause only flips state; the ring keeps its audio, so a later Play continues without a gap.
    if (state_.load() == State::Paused) {
        SetError(BASS_ERROR_ALREADY);
        return FALSE;
    }
    if (state_.load() != State::Playing) {
        SetError(BASS_ERROR_NOPLAY);
        return FALSE;
    }
    state_.store(State::Paused);
    if (hasSlot_.load()) {
        slot_->active.store(false, std::memory_order_release);
        OutputStateChanged(false);  // held at the output, heard on resume
    }
    return TRUE;
}

BOOL Channel::Stop() {
    if (IsDecode() || !hasSlot_.load()) {
        state_.store(State::Stopped);
        return TRUE;
    }
    // Stop where the listener is: drop the buffer and take the source back
    // to the frame last heard, so a later play continues from there.
    std::unique_lock lock(procMutex_, std::defer_lock);
    // Even when the lock isn't obtained, the channel still stops and goes silent; only the rewind
    // to the heard frame is skipped.
    const bool locked = lock.try_lock_for(kCallbackWait);
    state_.store(State::Stopped);
    slot_->active.store(false, std::memory_order_release);
    OutputStateChanged(true);
    // An ended channel isn't rewound; the next Play sees ended_ and starts over.
    if (!locked || ended_.load()) return TRUE;
    double heard = 0.0;
    {
        std::lock_guard state(stateMutex_);
        heard = HeardFrameLocked();
    }
    if (source_->Seekable()) {
        LockedSeek(static_cast<int64_t>(std::floor(heard)));
    } else {
        // An unseekable source can't go back, so the unheard buffered audio is discarded and the
        // timeline continues from the source's current frame.
        slot_->ring.RequestFlush();
        converter_->Reset();
        ResetTimeline(static_cast<double>(source_->PositionFrames()));
    }
    return TRUE;
}

DWORD Channel::IsActive() const {
    // A decode channel counts as playing until its source ends.
    if (IsDecode()) return ended_.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (state_.load()) {
        case State::Paused:
            return BASS_ACTIVE_PAUSED;
        case State::Stopped:
            return BASS_ACTIVE_STOPPED;
        case State::Playing:
            break;
    }
    // Stalled means playing, the last read came back empty because the source stalled, and the
    // ring is drained.
    if (hasSlot_.load() && stalled_.load() && slot_->ring.Buffered() == 0) return BASS_ACTIVE_STALLED;
    if (DeviceLost()) return BASS_ACTIVE_PAUSED_DEVICE;
    return BASS_ACTIVE_PLAYING;
}

// ---------------------------------------------------------------- positions

QWORD Channel::GetLength() const {
    const int64_t frames = source_->LengthFrames();
    if (frames < 0) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kUnknown;
    }
    return static_cast<QWORD>(frames) * static_cast<QWORD>(FrameBytes());
}

uint64_t Channel::HeardTotal() const {
    // What the mixer took, less what the output still holds after it.
    const uint64_t r = slot_->ring.ReadTotal();
    const Mixer* mixer = CurrentMixer();
    const long queued = mixer != nullptr ? mixer->QueuedNow() : 0;
    // Clamped at zero: 1000 frames read with 1500 still queued gives 0.
    return r > static_cast<uint64_t>(queued) ? r - static_cast<uint64_t>(queued) : 0;
}

double Channel::HeardFrameLocked() const {
    if (!hasSlot_.load()) return static_cast<double>(source_->PositionFrames());
    const uint64_t r = HeardTotal();
    while (markers_.size() > 1 && markers_.front().writeEnd <= r) markers_.pop_front();
    if (markers_.empty()) return static_cast<double>(source_->PositionFrames());
    const Marker& m = markers_.front();
    if (r <= m.writeStart) return m.posStart;
    if (r >= m.writeEnd) return m.posEnd;
    const double part = static_cast<double>(r - m.writeStart) / static_cast<double>(m.writeEnd - m.writeStart);
    // Linear interpolation within one marker: a write span of 1000..3000 covering source frames
    // 500..1500 maps a heard total of 2000 to frame 1000.
    return m.posStart + part * (m.posEnd - m.posStart);
}

QWORD Channel::GetPosition() const {
    double frame = 0.0;
    if (IsDecode() || !hasSlot_.load()) {
        frame = static_cast<double>(source_->PositionFrames());
    } else {
        std::lock_guard state(stateMutex_);
        frame = HeardFrameLocked();
    }
    if (frame < 0.0) frame = 0.0;
    // The small epsilon keeps an interpolated 99.9999999 from flooring to 99.
    return static_cast<QWORD>(std::floor(frame + 1e-6)) * static_cast<QWORD>(FrameBytes());
}

void Channel::ResetTimeline(double positionFrames) {
    std::lock_guard state(stateMutex_);
    markers_.clear();
    pending_.clear();
    if (hasSlot_.load()) {
        const uint64_t w = slot_->ring.WriteTotal();
        // A zero-width marker at the current write total, so the reported position is
        // positionFrames until new audio is written and heard.
        markers_.push_back({w, w, positionFrames, positionFrames});
    }
    const double bytes = positionFrames * FrameBytes();
    for (SyncEntry& s : syncs_) {
        // Position syncs behind the new position count as passed; one exactly at it (seek to byte
        // 8000, sync at 8000) is re-armed and fires on the next Service pass, which tests with >=.
        if (SyncKind(s.type) == BASS_SYNC_POS) s.posPassed = bytes > static_cast<double>(s.param);
    }
}

// The caller must hold procMutex_. Syncs here run under that lock: mixtime SETPOS syncs first,
// then the others.
BOOL Channel::LockedSeek(int64_t frame) {
    if (!source_->Seek(frame)) return FALSE;
    sourceEnded_ = false;
    endReported_ = false;
    ended_.store(false);
    stalled_.store(false);
    if (hasSlot_.load()) {
        slot_->ring.RequestFlush();
        converter_->Reset();
        OutputStateChanged(true);  // nothing of the old position is heard after this
    }
    ResetTimeline(static_cast<double>(frame));
    // What the effects hold belongs to the old position.
    for (const auto& e : *chain_.Snapshot()) {
        if (e->fx) e->fx->Reset();
    }
    std::vector<DueSync> due;
    GatherSyncs(BASS_SYNC_SETPOS, 0, due, true);
    GatherSyncs(BASS_SYNC_SETPOS, 0, due, false);
    RunSyncs(due);
    return TRUE;
}

bool Channel::LockedRestart() {
    if (!source_->Restart()) return false;
    sourceEnded_ = false;
    endReported_ = false;
    ended_.store(false);
    stalled_.store(false);
    if (hasSlot_.load()) {
        slot_->ring.RequestFlush();
        converter_->Reset();
        OutputStateChanged(true);
    }
    ResetTimeline(static_cast<double>(source_->PositionFrames()));
    return true;
}

bool Channel::SeekFrame(int64_t frame) {
    if (!source_->Seekable()) {
        SetError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    const int64_t length = source_->LengthFrames();
    // A negative length means unknown, so only the lower bound is checked; seeking to the exact
    // length is accepted.
    if (frame < 0 || (length >= 0 && frame > length)) {
        SetError(BASS_ERROR_POSITION);
        return false;
    }
    std::unique_lock lock(procMutex_, std::defer_lock);
    if (!lock.try_lock_for(kCallbackWait)) {
        SetError(BASS_ERROR_BUSY);
        return false;
    }
    if (!LockedSeek(frame)) return false;
    lock.unlock();
    if (state_.load() == State::Playing) WakeUpdateThread();
    return true;
}

BOOL Channel::SetPosition(QWORD bytes, DWORD mode) {
    // Only byte positions are accepted; the bits above the low 16 carry flags such as
    // BASS_POS_FLUSH.
    if ((mode & 0xFFFFu) != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return FALSE;
    }
    // A stream callback has no position to go to, but a flush drops what
    // was buffered from it (and a past end): its next data is heard at once.
    if (!source_->Seekable() && (mode & BASS_POS_FLUSH) != 0) {
        std::unique_lock lock(procMutex_, std::defer_lock);
        if (!lock.try_lock_for(kCallbackWait)) {
            SetError(BASS_ERROR_BUSY);
            return FALSE;
        }
        if (!LockedRestart()) {
            SetError(BASS_ERROR_NOTAVAIL);
            return FALSE;
        }
        lock.unlock();
        if (state_.load() == State::Playing) WakeUpdateThread();
        return TRUE;
    }
    if (bytes == kUnknown) {
        SetError(BASS_ERROR_POSITION);
        return FALSE;
    }
    // A partial frame is truncated: with 8-byte frames, byte 1003 seeks to frame 125.
    return SeekFrame(static_cast<int64_t>(bytes / static_cast<QWORD>(FrameBytes()))) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- attributes

BOOL Channel::SetAttribute(DWORD attrib, float value) {
    if (!std::isfinite(value)) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    // These attributes belong to the channel and are changed without procMutex_; anything else
    // goes to the source under it.
    switch (attrib) {
        case BASS_ATTRIB_VOL:
            volume_.store(std::max(0.0f, value));
            if (hasSlot_.load()) slot_->gain.store(MixGain());
            return TRUE;
        case BASS_ATTRIB_VOLDSP:
            mixGain_.store(std::max(0.0f, value));
            if (hasSlot_.load()) slot_->gain.store(MixGain());
            return TRUE;
        case BASS_ATTRIB_FREQ:
            // 0 = the channel's own rate; else held within 1 % .. 10000 % of it.
            freqAttr_.store(value <= 0.0f ? 0.0f
                                          : std::clamp(value, format_.freq * 0.01f, format_.freq * 100.0f));
            return TRUE;
        case BASS_ATTRIB_BUFFER:
            // A stored negative value means none was set; clamping here means a set value is never
            // negative.
            bufferAttr_.store(std::clamp(value, 0.0f, kMaxBufferMs / 1000.0f));
            return TRUE;
        case BASS_ATTRIB_BITRATE:
        case BASS_ATTRIB_VBR:
            SetError(BASS_ERROR_ILLTYPE);
            return FALSE;
        default:
            break;
    }
    std::unique_lock lock(procMutex_, std::defer_lock);
    if (!lock.try_lock_for(kCallbackWait)) {
        SetError(BASS_ERROR_BUSY);
        return FALSE;
    }
    if (!source_->SetAttribute(attrib, value)) {
        SetError(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    return TRUE;
}

BOOL Channel::GetAttribute(DWORD attrib, float* value) const {
    if (value == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    switch (attrib) {
        case BASS_ATTRIB_VOL:
            *value = volume_.load();
            return TRUE;
        case BASS_ATTRIB_VOLDSP:
            *value = mixGain_.load();
            return TRUE;
        case BASS_ATTRIB_FREQ: {
            const float f = freqAttr_.load();
            *value = f > 0.0f ? f : static_cast<float>(format_.freq);
            return TRUE;
        }
        case BASS_ATTRIB_BUFFER: {
            const float b = bufferAttr_.load();
            *value = b >= 0.0f ? b : static_cast<float>(Config().bufferMs.load()) / 1000.0f;
            return TRUE;
        }
        case BASS_ATTRIB_BITRATE:
            *value = source_->Bitrate();
            return TRUE;
        case BASS_ATTRIB_VBR:
            *value = source_->IsVbr() ? 1.0f : 0.0f;
            return TRUE;
        default:
            break;
    }
    std::unique_lock lock(procMutex_, std::defer_lock);
    if (!lock.try_lock_for(kCallbackWait)) {
        SetError(BASS_ERROR_BUSY);
        return FALSE;
    }
    float v = 0.0f;
    if (!source_->GetAttribute(attrib, v)) {
        SetError(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    *value = v;
    return TRUE;
}

const char* Channel::GetTags(DWORD kind) {
    const char* tags = source_->Tags(kind);
    if (tags == nullptr) SetError(BASS_ERROR_NOTAVAIL);
    return tags;
}

// ---------------------------------------------------------------- data

long Channel::Pull(float* out, long frames, ReadStatus& status) {
    // Taken even when Fill already holds procMutex_, since Fill reads through here.
    std::lock_guard lock(procMutex_);
    // Whatever thread reads: decaying tails must not turn subnormal.
    ScopedFlushToZero flush;
    if (freed_.load()) {
        status = ReadStatus::End;
        return 0;
    }
    status = ReadStatus::Ok;
    long got = source_->Read(out, frames, status);
    if (got < 0) got = 0;
    if (got > 0) {
        // Non-finite samples are replaced before DSP and taps see them.
        ReplaceNonFiniteSamples(out, got * format_.chans);
        chain_.NoteRunning();
        const auto chain = chain_.Snapshot();
        if (!chain->empty()) DspChain::Run(*chain, handle_, out, got, format_.chans);
        const auto taps = taps_.Snapshot();
        if (!taps->empty()) {
            // What is heard is this played at BASS_ATTRIB_FREQ.
            const float played = freqAttr_.load();
            // Taps get the playback speed as a ratio: 44100 Hz audio played at 88200 gives 0.5.
            // Decode channels always use 1.
            const double ratio = IsDecode() || played <= 0.0f ? 1.0 : format_.freq / static_cast<double>(played);
            for (const auto& tap : *taps) tap->Feed(out, got, ratio);
        }
    }
    const uint64_t meta = source_->MetaGeneration();
    if (meta != seenMeta_) {
        seenMeta_ = meta;
        metaGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }
    // sourceEnded_ stays set until a seek or restart clears it, and Fill stops reading while it is
    // set.
    if (status == ReadStatus::End || status == ReadStatus::Error) sourceEnded_ = true;
    stalled_.store(status == ReadStatus::Stalled && got == 0);
    return got;
}

DWORD Channel::GetData(void* buffer, DWORD length) {
    constexpr DWORD kError = ~DWORD{0};
    if (!IsDecode()) {
        // For a playing channel, only the amount buffered in the ring can be asked for.
        if (length == BASS_DATA_AVAILABLE && hasSlot_.load())
            return static_cast<DWORD>(slot_->ring.Buffered()) * static_cast<DWORD>(FrameBytes());
        SetError(BASS_ERROR_NOTAVAIL);
        return kError;
    }
    if (length == BASS_DATA_AVAILABLE) return 0;
    if (buffer == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return kError;
    }
    // The top four bits of length carry flags and are masked off; any partial frame is dropped.
    const long frames = static_cast<long>((length & 0x0FFFFFFFu) / static_cast<DWORD>(FrameBytes()));
    auto* out = static_cast<float*>(buffer);
    long done = 0;
    ReadStatus status = ReadStatus::Ok;
    const uint64_t metaBefore = MetaGeneration();
    int stalls = 0;
    while (done < frames) {
        const long got = Pull(out + static_cast<size_t>(done) * format_.chans, frames - done, status);
        done += got;
        if (status == ReadStatus::End || status == ReadStatus::Error) break;
        if (got == 0) {
            // A network source with nothing buffered: wait a little for data
            // rather than report an end; at most about 200 ms per call.
            if (status != ReadStatus::Stalled || ++stalls > 40) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<DueSync> due;
    if (MetaGeneration() != metaBefore) GatherSyncs(BASS_SYNC_META, 0, due, false);
    bool failed = false;
    {
        std::lock_guard lock(procMutex_);
        // The END sync fires once per end, until a seek or restart clears endReported_.
        if (status == ReadStatus::End || status == ReadStatus::Error) {
            ended_.store(true);
            if (!endReported_) {
                endReported_ = true;
                GatherSyncs(BASS_SYNC_END, 0, due, false);
            }
            // An error after some frames is not reported; those frames are returned first.
            failed = status == ReadStatus::Error && done == 0;
        }
    }
    RunSyncs(due);
    if (failed) {
        SetError(BASS_ERROR_UNKNOWN);
        return kError;
    }
    // An ended channel returns 0 bytes with ENDED set, not the error value.
    if (done == 0 && ended_.load()) SetError(BASS_ERROR_ENDED);
    return static_cast<DWORD>(done) * static_cast<DWORD>(FrameBytes());
}

// ---------------------------------------------------------------- syncs

HSYNC Channel::SetSync(HSYNC handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    const DWORD kind = SyncKind(type);
    if (kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_FREE && kind != BASS_SYNC_POS &&
        kind != BASS_SYNC_SETPOS) {
        SetError(BASS_ERROR_ILLTYPE);
        return 0;
    }
    if (proc == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard state(stateMutex_);
    SyncEntry e{handle, type, param, proc, user};
    // A position the listener has already passed won't fire for this new sync.
    if (kind == BASS_SYNC_POS) e.posPassed = HeardFrameLocked() * FrameBytes() > static_cast<double>(param);
    syncs_.push_back(e);
    return handle;
}

BOOL Channel::RemoveSync(HSYNC handle) {
    std::lock_guard state(stateMutex_);
    auto it = std::find_if(syncs_.begin(), syncs_.end(), [&](const SyncEntry& s) { return s.handle == handle; });
    if (it == syncs_.end()) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    syncs_.erase(it);
    return TRUE;
}

void Channel::GatherSyncsLocked(DWORD kind, DWORD data, std::vector<DueSync>& due, bool mixtime) {
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        const bool isMix = (it->type & BASS_SYNC_MIXTIME) != 0;
        if (SyncKind(it->type) == kind && isMix == mixtime) {
            due.push_back({it->proc, it->handle, handle_, data, it->user});
            // A one-time sync is removed as soon as it is gathered, so it can't fire twice.
            if ((it->type & BASS_SYNC_ONETIME) != 0) {
                it = syncs_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void Channel::GatherSyncs(DWORD kind, DWORD data, std::vector<DueSync>& due, bool mixtime) {
    std::lock_guard state(stateMutex_);
    GatherSyncsLocked(kind, data, due, mixtime);
}

void Channel::GatherWithUpstream(DWORD kind, std::vector<DueSync>& due, bool mixtime) {
    GatherSyncs(kind, 0, due, mixtime);
    // Also gathers syncs on each channel this one reads from, so they see the same META and END
    // events.
    for (auto up = source_->Upstream(); up; up = up->source_->Upstream()) up->GatherSyncs(kind, 0, due, mixtime);
}

void Channel::WaitForProcessing() {
    // Waits up to kCallbackWait for any processing in progress, then releases at scope end; a
    // timeout is ignored.
    std::unique_lock lock(procMutex_, std::defer_lock);
    (void)lock.try_lock_for(kCallbackWait);
}

std::shared_ptr<Channel> Channel::Free() {
    // Only the first call frees; later calls return null.
    if (freed_.exchange(true)) return nullptr;
    std::vector<DueSync> due;
    {
        std::unique_lock lock(procMutex_, std::defer_lock);
        (void)lock.try_lock_for(kCallbackWait);
        const bool heard = state_.load() != State::Stopped;
        state_.store(State::Stopped);
        if (hasSlot_.load()) {
            slot_->active.store(false);
            attachedTo_->Detach(slot_.get());
            attachedTo_ = nullptr;
            // A track changes: what the output holds of this one goes.
            OutputStateChanged(heard);
        }
        GatherSyncs(BASS_SYNC_FREE, 0, due, false);
        GatherSyncs(BASS_SYNC_FREE, 0, due, true);
    }
    RunSyncs(due);
    for (const auto& tap : taps_.TakeAll()) tap->SourceFreed();
    // The caller gets the upstream channel only when this source owns it, so that channel can be
    // freed too.
    return source_->OwnsUpstream() ? source_->Upstream() : nullptr;
}

bool Channel::DeviceLost() const { return IsCurrentDeviceLost(); }

// ---------------------------------------------------------------- playback

long Channel::TargetFrames() const {
    const Mixer* mixer = attachedTo_;
    const double rate = mixer != nullptr ? mixer->Rate() : 44100.0;
    const float attr = bufferAttr_.load();
    double seconds = attr >= 0.0f ? attr : Config().bufferMs.load() / 1000.0;
    // Never below two update periods, or the ring would run dry between passes.
    seconds = std::max(seconds, (2.0 * Config().updatePeriodMs.load() + 20.0) / 1000.0);
    const long frames = static_cast<long>(seconds * rate);
    // Capped four chunks below capacity, so a whole chunk's output always fits.
    return std::min(frames, slot_->ring.Capacity() - 4 * kChunkFrames);
}

void Channel::Fill(std::vector<DueSync>& due, long limitFrames) {
    std::unique_lock lock(procMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // a seek or free is in progress: next pass
    if (freed_.load() || state_.load() != State::Playing || sourceEnded_ || attachedTo_ == nullptr) return;
    FrameRing& ring = slot_->ring;
    const float freqAttr = freqAttr_.load();
    const double played = freqAttr > 0.0f ? freqAttr : static_cast<double>(format_.freq);
    // Output frames per source frame: a 44100 Hz source on a 48000 Hz mixer gives about 1.088.
    const double ratio = attachedTo_->Rate() / played;
    const long target = std::min(TargetFrames(), limitFrames);
    for (int round = 0; round < 256; ++round) {
        const long buffered = ring.Buffered();
        if (buffered >= target) break;
        // 512 frames of the ring stay free as slack.
        const long room = std::min(target - buffered, ring.Free() - 512);
        // Keeps 64 frames of margin for converter output beyond the exact ratio: with 5000 frames
        // of room at 1.088, floor(4936/1.088) = 4536, capped to 2048.
        const long inFrames = std::min(kChunkFrames, static_cast<long>(std::floor((room - 64) / ratio)));
        if (inFrames <= 0) break;
        const double posStart = static_cast<double>(source_->PositionFrames());
        const uint64_t metaBefore = MetaGeneration();
        ReadStatus status = ReadStatus::Ok;
        const long got = Pull(readBuf_.data(), inFrames, status);
        if (freed_.load()) return;
        const double posEnd = static_cast<double>(source_->PositionFrames());
        const bool end = status == ReadStatus::End || status == ReadStatus::Error;
        deviceBuf_.clear();
        const long produced = converter_->Process(readBuf_.data(), got, ratio, end, deviceBuf_);
        const uint64_t wStart = ring.WriteTotal();
        const long written = ring.Write(deviceBuf_.data(), produced);
        const uint64_t wEnd = wStart + static_cast<uint64_t>(written);
        const bool metaChanged = MetaGeneration() != metaBefore;
        {
            std::lock_guard state(stateMutex_);
            // Each marker records the ring span written and the source span it came from, for
            // HeardFrameLocked.
            if (written > 0) markers_.push_back({wStart, wEnd, posStart, posEnd});
            // Non-mixtime META and END syncs are queued at their ring position and fire in Service
            // once heard; mixtime ones are gathered right away, below.
            if (metaChanged) pending_.push_back({wStart, BASS_SYNC_META});
            if (end) pending_.push_back({wEnd, BASS_SYNC_END});
        }
        if (metaChanged) GatherWithUpstream(BASS_SYNC_META, due, true);
        if (end) {
            GatherWithUpstream(BASS_SYNC_END, due, true);
            return;
        }
        if (got == 0) return;  // stalled: try again next pass
    }
}

void Channel::Service(std::vector<DueSync>& due) {
    if (freed_.load() || !hasSlot_.load()) return;
    // The gain is refreshed every pass, so volume changes reach the mixer even when nothing is
    // filled.
    slot_->gain.store(MixGain(), std::memory_order_relaxed);
    if (state_.load() == State::Playing) Fill(due);
    std::vector<DWORD> heard;
    {
        std::lock_guard state(stateMutex_);
        const uint64_t r = HeardTotal();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->at <= r) {
                heard.push_back(it->type);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        // Each position sync fires once when the heard byte position reaches its parameter; a seek
        // re-arms it through ResetTimeline.
        const double bytes = HeardFrameLocked() * FrameBytes();
        for (SyncEntry& s : syncs_) {
            if (SyncKind(s.type) == BASS_SYNC_POS && !s.posPassed && bytes >= static_cast<double>(s.param)) {
                s.posPassed = true;
                due.push_back({s.proc, s.handle, handle_, 0, s.user});
            }
        }
    }
    for (DWORD type : heard) {
        if (type == BASS_SYNC_END) {
            // Reaching the end as heard stops the channel, and ended_ makes the next Play start
            // over.
            if (state_.load() == State::Playing) {
                state_.store(State::Stopped);
                slot_->active.store(false, std::memory_order_release);
                OutputStateChanged(false);
            }
            ended_.store(true);
        }
        GatherWithUpstream(type, due, false);
    }
}

}  // namespace tl::audio
