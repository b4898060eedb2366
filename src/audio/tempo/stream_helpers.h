#pragma once
// Small pieces shared by the engines that feed an output stream of their own.

#include <cmath>

#include "platform/audio/bass.h"

namespace tl::tempo_detail {

constexpr QWORD kUnknownBytes = static_cast<QWORD>(-1);
constexpr DWORD kReadFailed = static_cast<DWORD>(-1);

// Seconds of a byte count of `channel`; 0 when there is no channel or the
// count is unknown.
inline double SecondsOf(DWORD channel, QWORD bytes) {
    if (channel == 0 || bytes == kUnknownBytes) return 0.0;
    const double seconds = BASS_ChannelBytes2Seconds(channel, bytes);
    return seconds > 0.0 ? seconds : 0.0;
}

// (tempo + 100) / 100 x rate, held within lo .. hi; 1 when not a number.
inline double SpeedOf(float tempoPercent, float rate, double lo, double hi) {
    const double speed = (static_cast<double>(tempoPercent) + 100.0) / 100.0 * static_cast<double>(rate);
    if (std::isnan(speed)) return 1.0;
    return speed < lo ? lo : (speed > hi ? hi : speed);
}

// Drops what the output stream has buffered from before a seek (a user
// stream restarts its callback's data; a past end is forgotten).
inline void FlushOutput(HSTREAM stream) {
    if (stream != 0) BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE | BASS_POS_FLUSH);
}

}  // namespace tl::tempo_detail
