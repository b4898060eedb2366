#pragma once
// Limits for the network stream opens (BASS_StreamCreateURL and its AAC
// twin) that one thread makes while an instance lives: a cancel flag that
// the open polls while it connects, probes and pre-buffers, and one deadline
// shared by every open in that time, so trying several openers never takes
// longer than the whole bound. Without an instance each open has only the
// BASS_CONFIG_NET_TIMEOUT bound of its own.

#include <atomic>
#include <chrono>

namespace tl::audio {

class ScopedUrlOpenLimits {
public:
    // `cancel` must outlive the instance; null means no cancel flag.
    ScopedUrlOpenLimits(const std::atomic<bool>* cancel, std::chrono::steady_clock::time_point deadline);
    ~ScopedUrlOpenLimits();
    ScopedUrlOpenLimits(const ScopedUrlOpenLimits&) = delete;
    ScopedUrlOpenLimits& operator=(const ScopedUrlOpenLimits&) = delete;

private:
    const std::atomic<bool>* previousCancel_;
    std::chrono::steady_clock::time_point previousDeadline_;
};

}  // namespace tl::audio
