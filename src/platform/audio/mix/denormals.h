#pragma once
// Flush-to-zero and denormals-are-zero for the audio threads. Decaying
// tails (reverbs, filters, echoes) otherwise end in subnormal numbers that
// cost many times the CPU of normal ones for as long as the silence lasts.

namespace tl::audio {

// Sets both modes on the calling thread for the rest of its life.
void EnableFlushToZero();

// Sets both modes for a scope and puts the previous state back after it
// (for threads that are not ours, such as callers of BASS_ChannelGetData).
class ScopedFlushToZero {
public:
    ScopedFlushToZero();
    ~ScopedFlushToZero();
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned long saved_;
};

// True when both modes are on for the calling thread (where the processor
// has them; elsewhere false).
bool FlushToZeroEnabled();

}  // namespace tl::audio
