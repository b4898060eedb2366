#pragma once
// The player on the desktop: the tray icon with hiding, restoring and its
// menu; the MPRIS2 service that media keys and panels use; the file types
// the player opens; the start and end of all of it with the main window.
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"
#include "platform/associations/associations.h"

namespace tl {

// Window messages handled here.
constexpr unsigned WM_SIZE = 0x0005;
constexpr uintptr_t SIZE_MINIMIZED = 1;

// At the start, after speech: file types (when RegisterFileTypes is on), the
// hotkey list and its registration, the MPRIS2 service.
void StartDesktopIntegration();
// WM_DESTROY, before the track is saved: tray icon, hotkeys, MPRIS2.
void StopDesktopIntegration();

// ---- tray ----

// Command 106 (and minimising with MinimizeToTray): adds the tray icon when
// it is not there, then hides the window. Without a tray the window hides
// all the same (hotkeys, media keys and a second start bring it back).
void HideToTray();
// Command 700, a double click on the icon: shows, restores and raises the
// window; the icon stays.
void RestoreFromTray();
// Command 702: visible -> hide to tray; otherwise restore.
void ToggleWindow();
// WMU_TRAY: lParam WM_LBUTTONDBLCLK restores, WM_RBUTTONUP shows the menu.
void OnTrayMessage(intptr_t lParam);
// WM_SIZE: minimised with MinimizeToTray on hides the window to the tray;
// on a desktop without a tray the window stays minimised.
void OnWindowSize(uintptr_t wParam);
// "&Restore" (700), -, "&Play/Pause" (201), "&Stop" (202), "P&revious"
// (203), "&Next" (204), -, "E&xit" (701).
std::vector<MenuItem> TrayMenuItems();
bool TrayIconAdded();

// ---- MPRIS2 ----

// Hands the current playback state, track and volume to the service (the
// status timer calls it); announced only when something changed.
void PublishPlayerState();
// WMU_MPRIS_SEEK: moves to the position a desktop widget asked for (Seek,
// SetPosition) and tells the desktop where playback landed.
void OnMprisSeek(int64_t positionUs);
// SupportedMimeTypes: every MIME type of the file-type table, once each.
std::vector<std::string> SupportedMimeTypes();

// ---- file types ----

// The folders and program the associations use (tests point them elsewhere).
void SetAssociationPlaces(const associations::XdgPlaces& places);
const associations::XdgPlaces& AssociationPlaces();
// Associates every supported extension that is not yet associated.
void AssociateAllFileTypes();
// Removes the player from every extension associated with it; others'
// defaults stay.
void DisassociateAllFileTypes();
// The Options check box on OK: off -> on associates, on -> off
// disassociates; RegisterFileTypes then takes the box's state.
void ApplyFileTypeChoice(bool registerFileTypes);

}  // namespace tl
