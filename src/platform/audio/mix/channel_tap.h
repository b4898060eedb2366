#pragma once
// Listeners to what a channel produces after its DSP/FX chain (encoders).
//
// Threads: Add/Remove/TakeAll on any thread (short internal lock). Feed is
// called on the thread that processes the channel, under its processing
// lock, with a snapshot of the list; it must only queue and return.
// SourceFreed is called once, on the thread that frees the channel, after
// the last Feed.

#include <memory>
#include <mutex>
#include <vector>

namespace tl::audio {

class ChannelTap {
public:
    virtual ~ChannelTap() = default;
    // `frames` interleaved frames of the channel's rate and channel count.
    // `rateRatio` = channel rate / the rate it is played at (1 unless
    // BASS_ATTRIB_FREQ changes it): frames per frame heard.
    virtual void Feed(const float* samples, long frames, double rateRatio) = 0;
    virtual void SourceFreed() = 0;
};

class TapList {
public:
    using List = std::vector<std::shared_ptr<ChannelTap>>;

    void Add(std::shared_ptr<ChannelTap> tap) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(*list_);
        next->push_back(std::move(tap));
        list_ = std::move(next);
    }
    bool Remove(const ChannelTap* tap) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>();
        for (const auto& t : *list_)
            if (t.get() != tap) next->push_back(t);
        const bool found = next->size() != list_->size();
        list_ = std::move(next);
        return found;
    }
    List TakeAll() {
        std::lock_guard lock(mutex_);
        List all = *list_;
        list_ = std::make_shared<const List>();
        return all;
    }
    std::shared_ptr<const List> Snapshot() const {
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_ = std::make_shared<const List>();  // guarded by mutex_; replaced, never changed
};

}  // namespace tl::audio
