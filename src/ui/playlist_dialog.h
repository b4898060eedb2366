#pragma once
// Playlist Manager (dialog 930): the Playlist as a native list box with
// extended selection, the Save button and the help line. The dialog shows a
// PlaylistManagerModel and forwards keys to it. GUI thread only.

class wxWindow;

namespace tl {

// Runs the modal dialog owned by `parent`; returns wxID_CANCEL or wxID_OK
// (after an entry was played).
int ShowPlaylistDialog(wxWindow* parent);

// The dialog is open.
bool PlaylistDialogExists();

// Delivers a private message to the open dialog (WMU_FOLLOW_TRACK); handled
// on the next turn of the event loop. Does nothing when it is not open.
void PostToPlaylistDialog(unsigned msg);

}  // namespace tl
