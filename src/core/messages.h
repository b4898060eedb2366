#pragma once
// Private window messages and main-window timers of the whole program.
// Posting one from any thread queues it on the GUI thread's main loop
// (WindowHost::PostMessage).

#include <cstdint>

namespace tl {

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// Standard messages the main window handles.
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_COPYDATA = 0x004A;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_CREATE = 0x0001;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_HOTKEY = 0x0312;
constexpr unsigned WM_LBUTTONDBLCLK = 515;
constexpr unsigned WM_RBUTTONUP = 517;

constexpr unsigned WMU_SPEAK = WM_USER + 1;            // 1025
constexpr unsigned WMU_STREAM_TITLE = WM_USER + 3;     // 1027
constexpr unsigned WMU_FOLLOW_TRACK = WM_USER + 4;     // 1028
constexpr unsigned WMU_URL_OPENED = WM_USER + 5;       // 1029, wParam = the open's ticket
constexpr unsigned WMU_TRAY = WM_USER + 10;            // 1034
constexpr unsigned WMU_RECORD_ENDED = WM_USER + 20;    // 1044: an encoder stopped writing (wParam encoder, lParam status)
constexpr unsigned WMU_SPATIAL_CRASHED = WM_USER + 21; // 1045: the 3D renderer caught a fault in the HRTF module
constexpr unsigned WMU_FINISH_START = WM_USER + 22;    // 1046: the window is up; the rest of the start runs
constexpr unsigned WMU_MPRIS_SEEK = WM_USER + 23;      // 1047: the desktop asks for a position (lParam microseconds)
constexpr unsigned WMU_DOWNLOAD_DONE = WM_USER + 101;  // 1125 (main window)
constexpr unsigned WMU_UPDATE_CHECKED = WM_USER + 200; // 1224
constexpr unsigned WMU_UPDATE_INSTALL = WM_USER + 201; // 1225
constexpr unsigned WMU_UPDATE_PROGRESS = 1124;         // update progress dialog only
constexpr unsigned WMU_UPDATE_DOWNLOADED = 1125;       // update progress dialog only
constexpr unsigned WMU_UPDATE_DOWNLOAD_FAILED = 1126;  // update progress dialog only
constexpr unsigned WMU_COUNTRIES_LOADED = WM_APP + 11; // 32779
// A background job finished: run its continuation (net/background.h).
constexpr unsigned WMU_NET_DONE = WM_APP + 21;         // 32789

constexpr int TIMER_STATUS = 400;        // 250 ms, repeating while the status moves
constexpr int TIMER_BATCH_OPEN = 401;    // 300 ms (0 with DisableBatchDelay), one-shot
constexpr int TIMER_SCHEDULER = 402;     // 60 000 ms, repeating
constexpr int TIMER_SCHEDULE_END = 403;  // one-shot, set by the scheduler
constexpr int TIMER_URL_CONNECTING = 404;  // one-shot: a URL open takes more than a moment
constexpr int TIMER_SLEEP = 405;           // 1 000 ms, repeating while the sleep timer runs

}  // namespace tl
