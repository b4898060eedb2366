#pragma once
// Podcasts (dialog 950) and Add Podcast (dialog 970): the wx windows over
// PodcastDialogModel. GUI thread only.

class wxWindow;

namespace tl {

// Runs the modal podcast dialog owned by `parent`; returns its end code.
int RunPodcastDialog(wxWindow* parent);
bool PodcastDialogExists();

}  // namespace tl
