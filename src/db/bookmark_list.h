#pragma once
// The Bookmarks dialog (810) without a toolkit: the bookmarks of the
// current file or all of them, the selected line, and removing one. The wx
// dialog shows this model; the commands that jump and speak are in
// app/bookmark_commands.h. GUI thread only.

#include <string>
#include <vector>

#include "db/database.h"

namespace tl {

inline constexpr int kBookmarksDialogId = 810;
inline constexpr int kBookmarksListId = 811;
inline constexpr int kBookmarksShowId = 812;
inline constexpr char kBookmarksTitle[] = "Bookmarks";
inline constexpr char kBookmarksShowLabel[] = "&Show:";
inline constexpr char kBookmarksCurrentFile[] = "Current file";
inline constexpr char kBookmarksAll[] = "All bookmarks";
inline constexpr char kBookmarksHint[] = "Enter = jump, Delete = remove, Escape = close";

// "name @ m:ss" (or "h:mm:ss" from one hour on): the text after the last
// "\" or "/" of the path (the whole path when there is none) and the whole
// seconds of the position.
std::string BookmarkDisplayText(const std::string& path, double seconds);

// Two locations name the same thing: URLs compare without regard to case,
// file paths exactly (file names are case-sensitive here).
bool SameLocation(const std::string& a, const std::string& b);

class BookmarkListModel {
public:
    enum Filter { kCurrentFile = 0, kAll = 1 };

    // `all` newest first (ListBookmarks); `currentFile` empty when nothing
    // is current. Starts on "Current file" when there is a current file.
    BookmarkListModel(std::vector<Bookmark> all, std::string currentFile);

    int GetFilter() const { return filter_; }
    // Refills the shown list; the first line is selected.
    void SetFilter(int filter);

    const std::vector<Bookmark>& Shown() const { return shown_; }
    std::vector<std::string> Lines() const;
    int Selection() const { return selection_; }  // -1 when the list is empty
    void Select(int line);
    const Bookmark* Selected() const;

    // Deletes the selected bookmark from the database and both lists; the
    // same line number stays selected, or the new last one. False when
    // nothing was selected or the database did not delete it.
    bool DeleteSelected();

private:
    void Fill();

    std::vector<Bookmark> all_;
    std::vector<Bookmark> shown_;
    std::string currentFile_;
    int filter_ = kAll;
    int selection_ = -1;
};

}  // namespace tl
