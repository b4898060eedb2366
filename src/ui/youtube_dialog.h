#pragma once
// The YouTube window (750): modeless, beside the main window, at most one.
// The wx window over YouTubeDialogModel. GUI thread only.

class wxWindow;

namespace tl {

// Brings the open window to the front, or creates and shows it owned by
// `parent`. Returns at once.
void ShowYouTubeWindow(wxWindow* parent);
bool YouTubeWindowExists();

}  // namespace tl
