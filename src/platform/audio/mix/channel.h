#pragma once
// A channel of the audio layer: a source of float frames (a format decoder,
// a stream callback or a tempo stream on another channel), its DSP/FX chain,
// its syncs and, once it plays, its ring towards the mixer.
//
// Locks, in the order they may be taken:
//   procMutex_ (recursive, timed) — held while the channel's source, stream
//       callback and DSP/FX chain run (update thread, or the caller of
//       BASS_ChannelGetData), and by the operations that must not overlap
//       them (seek, free, removing a procedure). A tempo stream holds its own
//       and then takes its source's.
//   stateMutex_ — short: markers, pending events, syncs. No callback is ever
//       called while it is held.
// Sync callbacks of a playing channel run on the update thread with no lock
// held. Stream callbacks and DSP procedures run under procMutex_ only.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/bass.h"
#include "platform/audio/mix/channel_tap.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/decode/decoder.h"
#include "platform/audio/mix/dsp_chain.h"
#include "platform/audio/output/output_device.h"
#include "platform/audio/decode/resample.h"

namespace tl::audio {

class Channel;

// What a channel plays. Called under the channel's processing lock, except
// PositionFrames, LengthFrames, Tags, Bitrate, IsVbr and MetaGeneration,
// which any thread may call.
class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    virtual long Read(float* out, long frames, ReadStatus& status) = 0;
    // Sample-exact; sets the thread's error on failure.
    virtual bool Seek(int64_t frame) = 0;
    virtual bool Seekable() const = 0;
    virtual int64_t LengthFrames() const = 0;    // -1 when unknown
    virtual int64_t PositionFrames() const = 0;  // frame the next Read starts at, in the channel's own terms
    virtual const char* Tags(DWORD kind) { return nullptr; }
    virtual uint64_t MetaGeneration() const { return 0; }
    virtual float Bitrate() const { return 0.0f; }
    virtual bool IsVbr() const { return false; }
    virtual bool SetAttribute(DWORD attrib, float value) { return false; }
    virtual bool GetAttribute(DWORD attrib, float& value) const { return false; }
    virtual Decoder* GetDecoder() { return nullptr; }
    // The channel this source reads from (tempo streams), or null.
    virtual std::shared_ptr<Channel> Upstream() const { return nullptr; }
    virtual bool OwnsUpstream() const { return false; }
    // Sources that cannot seek but can carry on after their end (stream
    // callbacks) start afresh here; false for the others.
    virtual bool Restart() { return false; }
};

struct ChannelFormat {
    int freq = 44100;
    int chans = 2;
    DWORD flags = 0;
    DWORD ctype = BASS_CTYPE_STREAM;
    int origres = 0;
    std::string filename;
};

// A sync callback due to run, gathered under the lock and run after it.
struct DueSync {
    SYNCPROC* proc;
    HSYNC handle;
    DWORD channel;
    DWORD data;
    void* user;
};
void RunSyncs(const std::vector<DueSync>& due);

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(DWORD handle, ChannelFormat format, std::unique_ptr<ChannelSource> source);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    DWORD Handle() const { return handle_; }
    const ChannelFormat& Format() const { return format_; }
    bool IsDecode() const { return (format_.flags & BASS_STREAM_DECODE) != 0; }
    int FrameBytes() const { return format_.chans * static_cast<int>(sizeof(float)); }
    ChannelSource& Source() { return *source_; }

    // ---- any thread ----
    BOOL Play(bool restart);
    BOOL Pause();
    BOOL Stop();
    DWORD IsActive() const;
    // Played, not paused or stopped (stalled or waiting for the device included).
    bool IsPlaying() const { return state_.load() == State::Playing; }
    QWORD GetLength() const;
    QWORD GetPosition() const;
    BOOL SetPosition(QWORD bytes, DWORD mode);
    BOOL SetAttribute(DWORD attrib, float value);
    BOOL GetAttribute(DWORD attrib, float* value) const;
    // BASS_ChannelGetData of a decode channel: bytes, 0 at the end, -1 on error.
    DWORD GetData(void* buffer, DWORD length);
    const char* GetTags(DWORD kind);
    uint64_t MetaGeneration() const { return metaGeneration_.load(std::memory_order_acquire); }

    HSYNC SetSync(HSYNC handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
    BOOL RemoveSync(HSYNC handle);
    // Adds the syncs of `kind` due now to `due` (ONETIME ones are removed).
    void GatherSyncs(DWORD kind, DWORD data, std::vector<DueSync>& due, bool mixtime);
    DspChain& ChainOf() { return chain_; }
    // Encoders fed after the chain; they are told when the channel goes.
    TapList& Taps() { return taps_; }
    // Waits for a DSP run in progress; used after removing an entry.
    void WaitForProcessing();

    // Marks the channel freed: no callback runs after this returns (beyond
    // one stuck for more than a second on a lock its caller holds). Fires
    // BASS_SYNC_FREE. Returns the upstream channel to free with it, if any.
    std::shared_ptr<Channel> Free();
    bool IsFreed() const { return freed_.load(std::memory_order_acquire); }

    // Frames through the source and the chain. Internal reads (a tempo
    // stream pulling its source) leave the syncs to the consumer.
    long Pull(float* out, long frames, ReadStatus& status);
    // Seek of the source (and of the playback buffer when playing).
    bool SeekFrame(int64_t frame);

    // ---- update thread ----
    // Tops up the ring and gathers the syncs now heard.
    void Service(std::vector<DueSync>& due);

private:
    enum class State { Stopped, Playing, Paused };
    struct Marker {
        uint64_t writeStart, writeEnd;
        double posStart, posEnd;
    };
    struct PendingEvent {
        uint64_t at;
        DWORD type;
    };
    struct SyncEntry {
        HSYNC handle;
        DWORD type;  // kind with BASS_SYNC_ONETIME / BASS_SYNC_MIXTIME
        QWORD param;
        SYNCPROC* proc;
        void* user;
        bool posPassed = false;
    };

    bool EnsureSlot();
    long TargetFrames() const;
    // Tops up the ring to its target, or to `limitFrames` when smaller.
    void Fill(std::vector<DueSync>& due, long limitFrames = 1L << 30);
    double HeardFrameLocked() const;  // stateMutex_ held
    // Ring frames heard so far (read by the mixer and past the output's queue).
    uint64_t HeardTotal() const;
    // The gain applied at the mix: BASS_ATTRIB_VOL under the volume curve
    // times BASS_ATTRIB_VOLDSP.
    float MixGain() const { return VolumeToGain(volume_.load()) * mixGain_.load(); }
    void ResetTimeline(double positionFrames);
    void GatherSyncsLocked(DWORD kind, DWORD data, std::vector<DueSync>& due, bool mixtime);
    // This channel's syncs of `kind`, then those of the channels it reads.
    void GatherWithUpstream(DWORD kind, std::vector<DueSync>& due, bool mixtime);
    BOOL LockedSeek(int64_t frame);
    // A source that cannot seek starts afresh: buffer dropped, end forgotten.
    bool LockedRestart();
    bool DeviceLost() const;

    const DWORD handle_;
    const ChannelFormat format_;
    std::unique_ptr<ChannelSource> source_;  // guarded by procMutex_ (see ChannelSource)
    DspChain chain_;
    TapList taps_;

    mutable std::recursive_timed_mutex procMutex_;
    // guarded by procMutex_
    std::unique_ptr<PlaybackConverter> converter_;
    std::vector<float> readBuf_;
    std::vector<float> deviceBuf_;
    bool sourceEnded_ = false;  // the source gave its last frame
    bool endReported_ = false;  // decode channels: END fired for this end
    uint64_t seenMeta_ = 0;

    mutable std::mutex stateMutex_;
    // guarded by stateMutex_
    mutable std::deque<Marker> markers_;  // pruned as they are heard
    std::vector<PendingEvent> pending_;
    std::vector<SyncEntry> syncs_;

    std::unique_ptr<PlaySlot> slot_;  // created by the first Play, then immutable until destruction
    Mixer* attachedTo_ = nullptr;     // guarded by procMutex_
    std::atomic<bool> hasSlot_{false};
    std::atomic<State> state_{State::Stopped};
    std::atomic<bool> ended_{false};    // the end was heard (or read, for a decode channel)
    std::atomic<bool> stalled_{false};  // the source had nothing ready at the last fill
    std::atomic<bool> freed_{false};
    std::atomic<uint64_t> metaGeneration_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<float> mixGain_{1.0f};  // BASS_ATTRIB_VOLDSP
    std::atomic<float> freqAttr_{0.0f};     // 0 = the channel's own rate
    std::atomic<float> bufferAttr_{-1.0f};  // seconds; < 0 = BASS_CONFIG_BUFFER
};

}  // namespace tl::audio
