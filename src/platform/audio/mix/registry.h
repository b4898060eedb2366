#pragma once
// Handles of the audio layer: channels, and the syncs, procedures and
// effects attached to them. Handles are 32-bit, never 0, and handed out in
// increasing order so a freed one does not come back for a long time
// (2^32 handles later). Thread-safe; the lock is never held while a channel
// does anything.

#include <memory>
#include <vector>

#include "platform/audio/bass.h"

namespace tl::audio {

class Channel;

DWORD NewHandle();
void AddChannel(const std::shared_ptr<Channel>& channel);
// The live channel of `handle`; null with BASS_ERROR_HANDLE when it is gone.
std::shared_ptr<Channel> FindChannel(DWORD handle);
// Takes the channel out of the registry (null when already gone).
std::shared_ptr<Channel> TakeChannel(DWORD handle);
std::vector<std::shared_ptr<Channel>> AllChannels();

// Effect handle -> channel handle, for the BASS_FX* calls that get only the
// effect's handle.
void AddFxOwner(DWORD fx, DWORD channel);
void RemoveFxOwner(DWORD fx);
DWORD FxOwner(DWORD fx);

// Frees a channel the way BASS_StreamFree does (with a tempo stream's
// source when it owns it). False with BASS_ERROR_HANDLE when it is gone.
bool FreeChannel(DWORD handle);

}  // namespace tl::audio
