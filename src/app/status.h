#pragma once
// The status area (time, volume, state) and the window title of the main
// window. Both are passive displays: TIMER_STATUS refreshes the status every
// 250 ms while its texts can change by themselves (a track playing, stalled
// or being opened), and the operations that open, move or change tracks call
// these at once. With nothing moving the timer stops, so an idle or paused
// player does not wake; any message to the main window or a refresh that
// finds something moving starts it again. GUI thread only; all of these do
// nothing without a window host.

#include <string>

#include "core/status_requests.h"

namespace tl {

// Makes this display the one that answers RefreshStatus, RefreshTitle and
// WakeStatusTimer (core/status_requests.h). StartStatusTimer does it as the
// window is created. The status texts are skipped while a track or stream is
// being opened (isOpening / isChangingTrack).
void InstallStatusDisplay();

// The TIMER_STATUS tick: refreshes the status and stops the timer when
// nothing moves. Returns true while the timer keeps running.
bool StatusTimerTick();

// StartStatusTimer starts TIMER_STATUS as the window is created;
// StopStatusTimer ends it for good as the window goes away. In between,
// WakeStatusTimer starts it unless it runs already (a running timer keeps
// its rhythm); before the start and after the stop it does nothing.
void StartStatusTimer();
void StopStatusTimer();

// True while the status texts can change without a message: the output
// channel plays, stalls or waits for its device, or a track is being opened.
bool StatusMoves();

// The window title (RefreshTitle): "Tunelark", plus " - " and the current
// title (or the entry's file name) when ShowTitleInWindow is on and the
// current index is valid.

// ---- the texts, without any state (tested directly) ----

// Field 0: "--:-- / --:--" unless known is set and lengthSeconds > 0.
std::string StatusTimeText(bool known, double positionSeconds, double lengthSeconds);

// Field 1: "Vol: %d%%" with volume x 100 rounded.
std::string StatusVolumeText(double volume);

// Field 2. activity: a BASS_ACTIVE_* value; channelOpen false gives "".
std::string StatusStateText(bool channelOpen, unsigned activity, int bitrateKbps, bool vbr,
                            bool recording);

// The title rule. title: the current title text (track information);
// entry: the current playlist entry ("" when the index is not valid). The
// result is one line of valid UTF-8 of at most 300 characters.
std::string WindowTitleText(bool showTitleInWindow, bool indexValid, const std::string& title,
                            const std::string& entry);

// The text after the last "/" or "\" (for a URL, its last path segment).
std::string EntryFileName(const std::string& entry);

}  // namespace tl
