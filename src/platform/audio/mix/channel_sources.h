/*
 * Two ChannelSource implementations. DecoderSource owns a Decoder and forwards its seekability,
 * length, tags, bitrate and attributes to it. UserStreamSource pulls frames from a caller's
 * STREAMPROC and offers no length or seeking. Each keeps its own atomic frame position, which Read
 * and Seek write with release order and PositionFrames reads with acquire order, so another thread
 * can poll it. UserStreamSource latches the callback's end flag until Restart clears it.
 */
#pragma once
// The two plain channel sources: a format decoder and a stream callback.

#include <atomic>
#include <memory>

#include "platform/audio/mix/channel.h"

namespace tl::audio {

class DecoderSource final : public ChannelSource {
public:
    explicit DecoderSource(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}

    long Read(float* out, long frames, ReadStatus& status) override;
    bool Seek(int64_t frame) override;
    // Asks the decoder's info on every call, the same check Seek makes before seeking.
    bool Seekable() const override { return decoder_->Info().seekable; }
    int64_t LengthFrames() const override { return decoder_->Info().lengthFrames; }
    int64_t PositionFrames() const override { return position_.load(std::memory_order_acquire); }
    const char* Tags(DWORD kind) override { return decoder_->GetTags(kind); }
    uint64_t MetaGeneration() const override { return decoder_->MetaGeneration(); }
    float Bitrate() const override { return decoder_->Bitrate(); }
    bool IsVbr() const override { return decoder_->IsVbr(); }
    bool SetAttribute(DWORD attrib, float value) override { return decoder_->SetAttribute(attrib, value); }
    bool GetAttribute(DWORD attrib, float& value) const override { return decoder_->GetAttribute(attrib, value); }
    Decoder* GetDecoder() override { return decoder_.get(); }

private:
    std::unique_ptr<Decoder> decoder_;
    // Frames delivered since the start or since the last successful Seek, which overwrites it with
    // the target frame.
    std::atomic<int64_t> position_{0};
};

// BASS_StreamCreate: a STREAMPROC fills the channel's buffer.
class UserStreamSource final : public ChannelSource {
public:
    // The handle is passed back as the callback's first argument, and chans sets the byte size of
    // one frame.
    UserStreamSource(DWORD handle, int chans, STREAMPROC* proc, void* user)
        : handle_(handle), chans_(chans), proc_(proc), user_(user) {}

    long Read(float* out, long frames, ReadStatus& status) override;
    bool Seek(int64_t frame) override;
    bool Seekable() const override { return false; }
    int64_t LengthFrames() const override { return -1; }
    int64_t PositionFrames() const override { return position_.load(std::memory_order_acquire); }
    // The callback is asked again, even after it reported the end (a
    // restart, or a flush through BASS_ChannelSetPosition).
    bool Restart() override {
        ended_ = false;
        return true;
    }

private:
    const DWORD handle_;
    const int chans_;
    STREAMPROC* const proc_;
    void* const user_;
    // Set by Read once the callback returns BASS_STREAMPROC_END. Until Restart clears it, Read
    // returns 0 with End and never calls the callback.
    bool ended_ = false;
    std::atomic<int64_t> position_{0};
};

}  // namespace tl::audio
