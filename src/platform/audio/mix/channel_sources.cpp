/*
 * Reads interleaved float frames into the mixer's buffer from either a decoder or a caller's
 * stream callback, and keeps each source's running frame position. Both Read paths clamp the frame
 * count they were given to 0 .. frames before adding it to the position. A failed or unsupported
 * seek reports its reason through SetError.
 */
#include "platform/audio/mix/channel_sources.h"

#include <algorithm>

namespace tl::audio {

long DecoderSource::Read(float* out, long frames, ReadStatus& status) {
    status = ReadStatus::Ok;
    long got = decoder_->Read(out, frames, status);
    // A count below zero or above the request would otherwise move the position backwards or past
    // the frames actually written.
    got = std::clamp(got, 0L, frames);
    position_.fetch_add(got, std::memory_order_acq_rel);
    return got;
}

bool DecoderSource::Seek(int64_t frame) {
    if (!decoder_->Info().seekable) {
        SetError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    if (!decoder_->SeekFrame(frame)) {
        SetError(BASS_ERROR_POSITION);
        return false;
    }
    position_.store(frame, std::memory_order_release);
    return true;
}

long UserStreamSource::Read(float* out, long frames, ReadStatus& status) {
    if (ended_) {
        status = ReadStatus::End;
        return 0;
    }
    const DWORD frameBytes = static_cast<DWORD>(chans_) * sizeof(float);
    // The callback works in bytes: with 2 channels, a 256-frame request becomes 2 * 4 * 256 = 2048
    // bytes.
    const DWORD result = proc_(handle_, out, static_cast<DWORD>(frames) * frameBytes, user_);
    const bool end = (result & BASS_STREAMPROC_END) != 0;
    // The end flag is masked off before dividing by the frame size, and a trailing partial frame
    // is dropped.
    long got = static_cast<long>((result & ~BASS_STREAMPROC_END) / frameBytes);
    got = std::clamp(got, 0L, frames);
    position_.fetch_add(got, std::memory_order_acq_rel);
    if (end) {
        ended_ = true;
        status = ReadStatus::End;
    } else {
        // Stalled means the callback gave nothing yet did not signal the end, so the caller can
        // ask again later.
        status = got == 0 ? ReadStatus::Stalled : ReadStatus::Ok;
    }
    return got;
}

bool UserStreamSource::Seek(int64_t frame) {
    SetError(BASS_ERROR_NOTAVAIL);
    return false;
}

}  // namespace tl::audio
