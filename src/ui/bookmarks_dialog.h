#pragma once
// Bookmarks (dialog 810) and Song History (dialog 991): native list boxes
// showing the toolkit-free models of db/bookmark_list.h and
// db/song_history_list.h; keys and buttons go to app/bookmark_commands.h.
// GUI thread only.

class wxWindow;

namespace tl::ui {

// Run the modal dialogs owned by `parent`; return wxID_OK after a jump,
// else wxID_CANCEL.
int ShowBookmarksDialog(wxWindow* parent);
int ShowSongHistoryDialog(wxWindow* parent);

}  // namespace tl::ui
