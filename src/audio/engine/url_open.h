#pragma once
// Network stream opens on a worker thread, so the window keeps answering
// keys and the screen reader while a station connects. At most one open is
// current; starting another or cancelling makes the running one stale (its
// worker is told to give up and its stream, if one still comes, is freed).
// The worker posts WMU_URL_OPENED with the open's ticket as wParam.
// GUI thread only, except the worker itself.

#include <cstdint>
#include <string>

#include "platform/audio/bass.h"

namespace tl {

// Starts opening `url` (the four openers, AAC first, the blocking variants
// last, all within one BASS_CONFIG_NET_TIMEOUT) after cancelling the current
// open. Returns the new open's ticket (never 0).
uint64_t StartUrlOpenJob(const std::string& url);

// The result of the current open when `ticket` names it and it finished:
// the decoding stream (0 on failure) and the audio error code. False for a
// stale or unknown ticket; finished stale opens are cleaned up on the way.
bool TakeUrlOpenResult(uint64_t ticket, HSTREAM& stream, int& code);

// An open is current and has not been taken yet.
bool UrlOpenRunning();

// The current open becomes stale; returns at once.
void CancelUrlOpenJob();

// Cancels every open and waits for their workers (before the audio layer is
// freed or restarted); streams they made are freed.
void JoinUrlOpenJobs();

}  // namespace tl
