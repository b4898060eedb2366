#pragma once
// The Song History dialog (991) without a toolkit: the newest captured
// stream titles with the time each was heard, the selected line, and the
// clean form of a title. The commands that copy, clear and speak are in
// app/bookmark_commands.h. GUI thread only.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace tl {

inline constexpr int kSongHistoryDialogId = 991;
inline constexpr int kSongHistoryListId = 992;
inline constexpr int kSongHistoryCopyId = 993;
inline constexpr int kSongHistoryClearId = 994;
inline constexpr char kSongHistoryTitle[] = "Song History";
inline constexpr char kSongHistoryLabel[] = "Recent songs captured from stream metadata (Ctrl+C to copy):";
inline constexpr char kSongHistoryCopyLabel[] = "&Copy";
inline constexpr char kSongHistoryClearLabel[] = "C&lear";
inline constexpr char kSongHistoryClearQuestion[] = "Clear all song history?";

// A stream title as text to keep and show: valid UTF-8 as it is, anything
// else read as Windows-1252; control characters become spaces; blanks at
// both ends trimmed.
std::string CleanHistoryTitle(std::string_view raw);

// "title<TAB>YYYY-MM-DD HH:MM:SS" in local time.
std::string SongHistoryLine(const SongHistoryEntry& entry);

class SongHistoryModel {
public:
    // Reads the history (ListSongHistory); the first line is selected.
    void Load();
    const std::vector<SongHistoryEntry>& Entries() const { return entries_; }
    std::vector<std::string> Lines() const;
    int Selection() const { return selection_; }  // -1 when empty
    void Select(int line);
    // The selected title, cleaned; empty when nothing is selected.
    std::string SelectedTitle() const;

private:
    std::vector<SongHistoryEntry> entries_;
    int selection_ = -1;
};

}  // namespace tl
