#pragma once
// Decoding one audio stream of an opened FFmpeg input to interleaved 32-bit
// float at the stream's own rate and channel count, with sample-exact
// seeking. Used by the file reader and by the network reader's thread.
// Not thread-safe: one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/decode/decoder.h"
#include "platform/audio/decode/ffmpeg_handles.h"

namespace tl::audio {

class FfmpegStream {
public:
    // Takes an opened input (avformat_open_input done) and finds its best
    // audio stream and decoder. Null with a BASS error code in `error`.
    static std::unique_ptr<FfmpegStream> Create(FormatContextPtr input, int& error);

    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    AVCodecID CodecId() const { return stream_->codecpar->codec_id; }
    AVFormatContext* Input() const { return input_.get(); }
    AVStream* Stream() const { return stream_; }
    int BitsPerSample() const;
    // Exact length when the container tells it, an estimate when it is
    // derived from the bitrate, -1 when unknown.
    int64_t LengthFrames() const { return lengthFrames_; }
    bool LengthExact() const { return lengthExact_; }
    int64_t PositionFrames() const { return position_; }
    // The exact length when the caller knows it better than the container
    // (an MP3's LAME header); reading stops there.
    void SetExactLength(int64_t frames) {
        lengthFrames_ = frames;
        lengthExact_ = true;
    }

    // Up to `frames` frames; fewer only at the end (End) or on a read or
    // decode failure (Error) or, for a non-blocking input, when it would
    // block (Stalled; call again later).
    long Read(float* out, long frames, ReadStatus& status);

    // Next Read starts at `frame` exactly. Sets the BASS error on failure.
    bool SeekFrame(int64_t frame);

private:
    FfmpegStream() = default;
    bool Init(FormatContextPtr input, int& error);
    // Decodes until output is pending or the stream ends. Status Ok with
    // output pending, End, Error or Stalled otherwise.
    ReadStatus DecodeMore();
    bool ConvertFrame(const AVFrame* frame);
    bool SeekTo(int64_t target, int64_t preRollFrames);
    void ResetDecodeState();
    bool OpenCodec();

    FormatContextPtr input_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    SwrPtr swr_;
    int swrInFormat_ = -1, swrInRate_ = 0, swrInChannels_ = 0;
    AVStream* stream_ = nullptr;  // owned by input_
    int streamIndex_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    int64_t startPts_ = 0;  // stream time of frame 0
    bool isOgg_ = false;
    int64_t lengthFrames_ = -1;
    bool lengthExact_ = false;

    std::vector<float> pending_;  // decoded, not yet read (interleaved)
    size_t pendingPos_ = 0;       // samples already read from pending_
    int64_t position_ = 0;        // frame the next Read returns
    int64_t decodedFrames_ = 0;   // frame after the last decoded frame
    bool needTimestamp_ = true;   // the next decoded frame fixes decodedFrames_
    int64_t discardUntil_ = 0;    // drop decoded frames before this one
    bool inputEnded_ = false;     // demuxer reached the end, decoder drained
    bool flushSent_ = false;
    static constexpr int64_t kNotSeeking = INT64_MIN;
    int64_t seekLandedAt_ = kNotSeeking;  // start of the first frame decoded after a seek
    int untimedAfterSeek_ = 0;    // frames without a time dropped since the seek
    std::vector<float> scratch_;  // conversion buffer
};

}  // namespace tl::audio
