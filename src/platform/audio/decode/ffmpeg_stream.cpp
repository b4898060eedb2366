#include "platform/audio/decode/ffmpeg_stream.h"

#include <algorithm>
#include <cstring>

namespace tl::audio {
namespace {

constexpr int kMaxConsecutiveDecodeErrors = 200;
constexpr int kMaxUntimedFrames = 64;

int ErrorForStreamSearch(int rc) {
    if (rc == AVERROR_DECODER_NOT_FOUND) return BASS_ERROR_CODEC;
    return BASS_ERROR_FILEFORM;
}

}  // namespace

std::unique_ptr<FfmpegStream> FfmpegStream::Create(FormatContextPtr input, int& error) {
    std::unique_ptr<FfmpegStream> s(new FfmpegStream());
    if (!s->Init(std::move(input), error)) return nullptr;
    return s;
}

bool FfmpegStream::Init(FormatContextPtr input, int& error) {
    input_ = std::move(input);
    const AVCodec* decoder = nullptr;
    int rc = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (rc < 0) {
        error = ErrorForStreamSearch(rc);
        return false;
    }
    streamIndex_ = rc;
    stream_ = input_->streams[streamIndex_];
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        if (int(i) != streamIndex_) input_->streams[i]->discard = AVDISCARD_ALL;
    }
    if (!decoder) {
        error = BASS_ERROR_CODEC;
        return false;
    }
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_) {
        error = BASS_ERROR_MEM;
        return false;
    }
    if (avcodec_parameters_to_context(codec_.get(), stream_->codecpar) < 0) {
        error = BASS_ERROR_CODEC;
        return false;
    }
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = 1;  // audio decodes fast enough; frame threads only add latency
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
        error = BASS_ERROR_CODEC;
        return false;
    }
    rate_ = codec_->sample_rate > 0 ? codec_->sample_rate : stream_->codecpar->sample_rate;
    channels_ = ffcompat::CodecChannels(stream_->codecpar);
    if (rate_ <= 0 || channels_ <= 0) {
        error = BASS_ERROR_FILEFORM;
        return false;
    }
    startPts_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    isOgg_ = input_->iformat && std::strcmp(input_->iformat->name, "ogg") == 0;

    const AVRational perFrame{1, rate_};
    const bool fromBitrate = input_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        lengthFrames_ = av_rescale_q(stream_->duration, stream_->time_base, perFrame);
        // Millisecond time stamps (ASF, Matroska) cannot tell the exact frame.
        lengthExact_ = !fromBitrate && av_cmp_q(stream_->time_base, perFrame) <= 0;
        // Ogg Opus durations count the pre-skip the decoder drops.
        if (CodecId() == AV_CODEC_ID_OPUS && stream_->codecpar->initial_padding > 0 &&
            input_->iformat && std::strcmp(input_->iformat->name, "ogg") == 0) {
            lengthFrames_ = std::max<int64_t>(0, lengthFrames_ - av_rescale(stream_->codecpar->initial_padding, rate_, 48000));
        }
    } else if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) {
        lengthFrames_ = av_rescale(input_->duration, rate_, AV_TIME_BASE);
        lengthExact_ = !fromBitrate;
    }
    return true;
}

int FfmpegStream::BitsPerSample() const {
    const AVCodecParameters* par = stream_->codecpar;
    if (par->bits_per_raw_sample > 0) return par->bits_per_raw_sample;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && par->bits_per_coded_sample > 0)
        return par->bits_per_coded_sample;
    return 0;
}

bool FfmpegStream::OpenCodec() {
    const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!decoder) return false;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream_->codecpar) < 0) return false;
    codec->pkt_timebase = stream_->time_base;
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
    codec_ = std::move(codec);
    return true;
}

void FfmpegStream::ResetDecodeState() {
    // A fresh decoder rather than a flushed one: some decoders (AAC) keep
    // state across avcodec_flush_buffers that makes the audio after a seek
    // differ from a straight decode.
    if (!OpenCodec()) avcodec_flush_buffers(codec_.get());
    pending_.clear();
    pendingPos_ = 0;
    needTimestamp_ = true;
    inputEnded_ = false;
    flushSent_ = false;
}

bool FfmpegStream::ConvertFrame(const AVFrame* frame) {
    const int nb = frame->nb_samples;
    if (nb <= 0) return false;
    if (needTimestamp_ && seekLandedAt_ != kNotSeeking && frame->pts == AV_NOPTS_VALUE &&
        ++untimedAfterSeek_ < kMaxUntimedFrames) {
        // After a seek only a time the container gave is trusted (a guessed
        // one is wrong at the end of an Ogg stream); frames before the first
        // such one are pre-roll.
        return false;
    }
    if (needTimestamp_) {
        int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) {
            const int64_t at = av_rescale_q(ts - startPts_, stream_->time_base, AVRational{1, rate_});
            // After opening, the first frame is frame 0 unless it is priming
            // to drop: decoders with a delay (WMA) label it with a later
            // packet's time.
            decodedFrames_ = (seekLandedAt_ == kNotSeeking && at > 0) ? 0 : at;
        }
        needTimestamp_ = false;
        seekLandedAt_ = decodedFrames_;
    }

    const int inChannels = ffcompat::FrameChannels(frame);
    const size_t chans = size_t(channels_);
    std::vector<float>& out = scratch_;
    long outFrames = 0;
    if (frame->sample_rate == rate_ && inChannels == channels_ &&
        (frame->format == AV_SAMPLE_FMT_FLT || frame->format == AV_SAMPLE_FMT_FLTP)) {
        out.resize(size_t(nb) * chans);
        if (frame->format == AV_SAMPLE_FMT_FLT) {
            std::memcpy(out.data(), frame->extended_data[0], out.size() * sizeof(float));
        } else {
            for (size_t c = 0; c < chans; ++c) {
                const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
                float* dst = out.data() + c;
                for (int i = 0; i < nb; ++i, dst += chans) *dst = src[i];
            }
        }
        outFrames = nb;
    } else {
        if (!swr_ || swrInFormat_ != frame->format || swrInRate_ != frame->sample_rate ||
            swrInChannels_ != inChannels) {
            swr_.reset(ffcompat::MakeFloatConverter(frame, channels_, rate_));
            if (!swr_) return false;
            swrInFormat_ = frame->format;
            swrInRate_ = frame->sample_rate;
            swrInChannels_ = inChannels;
        }
        int capacity = swr_get_out_samples(swr_.get(), nb);
        if (capacity <= 0) return false;
        out.resize(size_t(capacity) * chans);
        uint8_t* dst[] = {reinterpret_cast<uint8_t*>(out.data())};
        int got = swr_convert(swr_.get(), dst, capacity, const_cast<const uint8_t**>(frame->extended_data), nb);
        if (got <= 0) return false;
        outFrames = got;
    }

    const int64_t frameStart = decodedFrames_;
    decodedFrames_ += outFrames;
    const int64_t drop = std::clamp<int64_t>(discardUntil_ - frameStart, 0, outFrames);
    if (drop == outFrames) return false;
    pending_.assign(out.begin() + ptrdiff_t(drop * int64_t(chans)), out.begin() + ptrdiff_t(outFrames * int64_t(chans)));
    pendingPos_ = 0;
    position_ = frameStart + drop;
    return true;
}

ReadStatus FfmpegStream::DecodeMore() {
    pending_.clear();
    pendingPos_ = 0;
    int decodeErrors = 0;
    for (;;) {
        int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == 0) {
            const bool produced = ConvertFrame(frame_.get());
            av_frame_unref(frame_.get());
            if (produced) return ReadStatus::Ok;
            continue;
        }
        if (rc == AVERROR_EOF) {
            inputEnded_ = true;
            return ReadStatus::End;
        }
        if (rc != AVERROR(EAGAIN)) {
            // A damaged frame: skip it and let the decoder resynchronise.
            if (++decodeErrors > kMaxConsecutiveDecodeErrors) return ReadStatus::Error;
            continue;
        }
        if (flushSent_) return ReadStatus::End;

        rc = av_read_frame(input_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN)) return ReadStatus::Stalled;
        if (rc < 0) {
            // End of input or a broken connection: drain what the decoder holds.
            avcodec_send_packet(codec_.get(), nullptr);
            flushSent_ = true;
            continue;
        }
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            continue;
        }
        rc = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (rc < 0 && rc != AVERROR(EAGAIN) && ++decodeErrors > kMaxConsecutiveDecodeErrors)
            return ReadStatus::Error;
    }
}

long FfmpegStream::Read(float* out, long frames, ReadStatus& status) {
    status = ReadStatus::Ok;
    long got = 0;
    const size_t chans = size_t(channels_);
    while (got < frames) {
        if (lengthExact_ && lengthFrames_ >= 0 && position_ >= lengthFrames_) {
            status = ReadStatus::End;
            break;
        }
        size_t available = (pending_.size() - pendingPos_) / chans;
        if (available == 0) {
            ReadStatus st = DecodeMore();
            if (st != ReadStatus::Ok) {
                status = st;
                break;
            }
            continue;
        }
        int64_t n = std::min<int64_t>(int64_t(available), frames - got);
        if (lengthExact_ && lengthFrames_ >= 0) n = std::min<int64_t>(n, lengthFrames_ - position_);
        std::memcpy(out + size_t(got) * chans, pending_.data() + pendingPos_, size_t(n) * chans * sizeof(float));
        pendingPos_ += size_t(n) * chans;
        position_ += n;
        got += long(n);
    }
    return got;
}

bool FfmpegStream::SeekTo(int64_t target, int64_t preRollFrames) {
    // The pre-roll may reach before frame 0: a container with priming
    // samples (MP4 edit lists) keeps packets there that the decoder needs.
    const int64_t from = target - preRollFrames;
    const int64_t ts = startPts_ + av_rescale_q(from, AVRational{1, rate_}, stream_->time_base);
    int rc = av_seek_frame(input_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0 && from <= 0) {
        rc = avformat_seek_file(input_.get(), streamIndex_, INT64_MIN, ts, ts, 0);
        if (rc < 0 && input_->pb && (input_->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
            rc = av_seek_frame(input_.get(), -1, 0, AVSEEK_FLAG_BYTE);
        }
    }
    if (rc < 0) return false;
    ResetDecodeState();
    decodedFrames_ = std::max<int64_t>(0, from);  // used only when the first frame carries no timestamp
    discardUntil_ = target;
    seekLandedAt_ = -1;
    untimedAfterSeek_ = 0;
    return true;
}

bool FfmpegStream::SeekFrame(int64_t frame) {
    if (frame < 0 || (lengthExact_ && lengthFrames_ >= 0 && frame > lengthFrames_)) {
        SetError(BASS_ERROR_POSITION);
        return false;
    }
    // Decoders need some frames before the target to settle (MP3 bit
    // reservoir, overlapping transforms, Opus pre-skip); when the container's
    // seek lands after the target, go further back.
    const int64_t preRolls[] = {int64_t(rate_) * 3 / 10, int64_t(rate_) * 2, int64_t(rate_) * 10, frame};
    for (int64_t preRoll : preRolls) {
        if (!SeekTo(frame, preRoll)) continue;
        ReadStatus st = DecodeMore();
        if (st == ReadStatus::Error) continue;
        if (st == ReadStatus::Stalled) return true;  // a network input: position follows when data comes
        // Ogg derives the time of its last page from the page's end, which
        // can be off after a seek; land before the last two seconds instead.
        const bool suspectLanding = isOgg_ && lengthExact_ && seekLandedAt_ > lengthFrames_ - 2 * int64_t(rate_);
        if ((seekLandedAt_ <= frame && !suspectLanding) || preRoll >= frame) {
            position_ = st == ReadStatus::Ok ? position_ : std::max(position_, frame);
            if (st != ReadStatus::Ok) position_ = frame;
            return true;
        }
    }
    SetError(BASS_ERROR_POSITION);
    return false;
}

}  // namespace tl::audio
