/*
 * Keeps two process-wide maps, handle to live channel and effect handle to owning channel handle,
 * in one lazily built static registry behind a single mutex. Lookups hand back shared_ptr copies
 * and release the lock before the caller touches a channel. FreeChannel removes the channel from
 * the map first, then its effect-owner entries, then frees it and its upstream.
 */
#include "platform/audio/mix/registry.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/audio/mix/channel.h"
#include "platform/audio/decode/decoder.h"

namespace tl::audio {

namespace {

struct Registry {
    std::mutex mutex;  // guards the maps; never held while a channel works
    std::unordered_map<DWORD, std::shared_ptr<Channel>> channels;
    std::unordered_map<DWORD, DWORD> fxOwners;
};

Registry& Reg() {
    static Registry r;
    return r;
}

// Handles count up from 0x10000; relaxed ordering is enough because only uniqueness matters.
std::atomic<DWORD> g_nextHandle{0x10000};

}  // namespace

DWORD NewHandle() {
    DWORD h = g_nextHandle.fetch_add(1, std::memory_order_relaxed);
    // After the counter wraps, 0 can come out; it is skipped by taking the next value, so a handle
    // of 0 is never returned.
    if (h == 0) h = g_nextHandle.fetch_add(1, std::memory_order_relaxed);
    return h;
}

void AddChannel(const std::shared_ptr<Channel>& channel) {
    std::lock_guard lock(Reg().mutex);
    Reg().channels[channel->Handle()] = channel;
}

std::shared_ptr<Channel> FindChannel(DWORD handle) {
    {
        std::lock_guard lock(Reg().mutex);
        auto it = Reg().channels.find(handle);
        // The returned copy keeps the channel alive even if another thread frees the handle once
        // the lock is dropped.
        if (it != Reg().channels.end()) return it->second;
    }
    SetError(BASS_ERROR_HANDLE);
    return nullptr;
}

std::shared_ptr<Channel> TakeChannel(DWORD handle) {
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().channels.find(handle);
    if (it == Reg().channels.end()) return nullptr;
    auto ch = std::move(it->second);
    Reg().channels.erase(it);
    return ch;
}

std::vector<std::shared_ptr<Channel>> AllChannels() {
    std::vector<std::shared_ptr<Channel>> all;
    std::lock_guard lock(Reg().mutex);
    all.reserve(Reg().channels.size());
    for (const auto& [h, ch] : Reg().channels) all.push_back(ch);
    return all;
}

void AddFxOwner(DWORD fx, DWORD channel) {
    std::lock_guard lock(Reg().mutex);
    Reg().fxOwners[fx] = channel;
}

void RemoveFxOwner(DWORD fx) {
    std::lock_guard lock(Reg().mutex);
    Reg().fxOwners.erase(fx);
}

DWORD FxOwner(DWORD fx) {
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().fxOwners.find(fx);
    return it == Reg().fxOwners.end() ? 0 : it->second;
}

bool FreeChannel(DWORD handle) {
    // Removing the entry first makes a second free of the same handle fail with BASS_ERROR_HANDLE.
    auto ch = TakeChannel(handle);
    if (!ch) {
        SetError(BASS_ERROR_HANDLE);
        return false;
    }
    {
        // Effects of the channel go with it.
        const auto chain = ch->ChainOf().Snapshot();
        for (const auto& e : *chain) {
            if (e->fx) RemoveFxOwner(e->handle);
        }
    }
    std::shared_ptr<Channel> upstream = ch->Free();
    ch.reset();
    // Free runs outside the lock; a non-null upstream it returns is freed the same way, so a chain
    // goes link by link.
    if (upstream) FreeChannel(upstream->Handle());
    SetError(BASS_OK);
    return true;
}

}  // namespace tl::audio
