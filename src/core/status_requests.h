#pragma once
// What every floor may ask of the main window's status area and title: a
// redraw after something they show has changed (a track opened, the volume
// moved, a recording started). The app's status display answers them; it
// registers itself as the window is created. Without one these do nothing,
// as a player without a window has nothing to draw. GUI thread only.

namespace tl {

struct StatusDisplay {
    void (*refreshStatus)() = nullptr;  // the three status texts
    void (*refreshTitle)() = nullptr;   // the window title
    void (*wakeTimer)() = nullptr;      // TIMER_STATUS, unless it runs already
};

// Replaces the display that answers; an empty one makes the requests no-ops.
void SetStatusDisplay(const StatusDisplay& display);

// Recomputes and sets the three status texts.
void RefreshStatus();
// Recomputes and sets the window title.
void RefreshTitle();
// Starts the status timer unless it runs already (a running timer keeps its
// rhythm); does nothing before the window's start or after its end.
void WakeStatusTimer();

}  // namespace tl
