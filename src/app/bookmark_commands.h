#pragma once
// Bookmarks and song history: adding a bookmark (command 800), the two
// dialogs (801, 990) and what their keys and buttons do beyond their list
// models (db/bookmark_list.h, db/song_history_list.h): jumping, speaking,
// the clipboard and the clear question. GUI thread only.

#include "db/bookmark_list.h"
#include "db/song_history_list.h"

namespace tl {

// Command 800: a bookmark at the current position of the current entry;
// "Bookmark added" when stored. Nothing without a current entry.
void AddBookmarkCommand();
// Commands 801 and 990: the modal dialogs, through the window host.
void ShowBookmarks();
void ShowSongHistory();

// The current playlist entry, or empty text when there is none.
std::string CurrentEntryLocation();

// Plays the bookmarked entry (the playlist's own entry when it holds it,
// else a playlist of that one entry) and seeks to the bookmark. A local
// file that is no longer there is reported in a message box and nothing
// changes: false. A URL that is still connecting is sought once its stream
// is open (OnEntryStreamOpened).
bool JumpToBookmark(const Bookmark& bookmark);

// After PlayIndex: goes to `seconds` in `location` now, or, while its URL
// is still opening, once the stream is there.
void SeekWhenOpen(const std::string& location, double seconds);

// WMU_URL_OPENED, after the open was taken over: a position waiting for
// this stream is applied ("Jumped to 1:00", or that the stream cannot seek),
// else a remembered resume position of a long URL entry ("Resumed at
// 12:30"). Once per stream.
void OnEntryStreamOpened();

enum class BookmarkKey { Enter, Delete, Escape };
struct BookmarkKeyResult {
    bool close = false;   // end the dialog
    bool refill = false;  // the shown list changed
};
// Enter (or a double click) jumps and closes; Delete removes the selected
// bookmark ("Bookmark removed"); Escape closes.
BookmarkKeyResult RunBookmarkKey(BookmarkListModel& model, BookmarkKey key);

// "&Copy" and Ctrl+C: the selected title to the clipboard, "Song copied".
// Nothing for an empty history or a clipboard that cannot be opened.
void CopySelectedSong(const SongHistoryModel& model);
// "C&lear": asks "Clear all song history?"; on Yes clears and reloads the
// model. True when cleared.
bool AskClearSongHistory(SongHistoryModel& model);

}  // namespace tl
