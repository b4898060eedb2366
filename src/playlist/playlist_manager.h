#pragma once
// The Playlist Manager (dialog 930) without a toolkit: the numbered lines of
// the Playlist, the list's selection and current line, and what each key
// does to the Playlist. The wx dialog shows this model and forwards keys to
// it; RunPlaylistKey carries out the result (speech, playback, paste,
// save). GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "playlist/playlist.h"

namespace tl {

inline constexpr int kPlaylistDialogId = 930;
inline constexpr int kPlaylistListId = 931;
inline constexpr int kPlaylistSaveId = 932;
inline constexpr char kPlaylistDialogTitle[] = "Playlist Manager";
inline constexpr char kPlaylistSaveLabel[] = "&Save...";
inline constexpr char kPlaylistHelpLine[] =
    "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close";

// Keys the list handles itself; everything else is the list's own.
enum class PlaylistKey { Escape, Enter, Delete, SelectAll, Paste, MoveUp, MoveDown };

// What the view must do after a key: only the lines that changed. Lines
// are numbered by their place, so the lines after a removed or inserted one
// take new numbers without changing otherwise; a view that draws numbers
// from the place (LineText) need not touch them.
struct PlaylistKeyResult {
    enum class Refresh { None, Selection, Rows, Removed, Inserted, All };
    Refresh refresh = Refresh::None;
    int firstRow = 0;   // Rows: the changed lines firstRow..lastRow;
    int lastRow = -1;   // Inserted: the new lines firstRow..lastRow
    std::vector<int> removedRows;  // Removed: the lines taken out, ascending, as numbered before
    bool close = false;      // end the dialog
    int playIndex = -1;      // >= 0: PlayIndex(playIndex, true) before closing
    std::string speech;      // spoken with interrupt when not empty
};

// Line of entry i: "<i+1>. <name>", name being the text after the last "\"
// or "/" (the whole entry when that is empty), at most 511 characters.
std::string PlaylistLineText(const std::string& entry, int index);

class PlaylistManagerModel {
public:
    explicit PlaylistManagerModel(Playlist& playlist);

    int Count() const { return playlist_.Count(); }
    std::string LineText(int line) const;
    std::vector<std::string> Lines() const;

    // View state: selected lines (ascending) and the current (focused) line,
    // -1 when none. The view reports its state before each key.
    void SetViewState(std::vector<int> selected, int caret);
    const std::vector<int>& Selected() const { return selected_; }
    int Caret() const { return caret_; }

    // Clears the selection and makes `line` the current, selected line when
    // it is valid (the dialog's "fill list").
    void SelectOnly(int line);

    PlaylistKeyResult OnKey(PlaylistKey key);
    // Ctrl+V with the entries read from the clipboard.
    PlaylistKeyResult Paste(const std::vector<std::string>& entries);
    // Double click on the current line.
    PlaylistKeyResult Activate();
    // WMU_FOLLOW_TRACK: with PlaylistFollow on and a current entry, that line
    // becomes the current, selected one. True when the view must show it.
    bool FollowTrack(bool playlistFollow);

private:
    PlaylistKeyResult Delete();
    PlaylistKeyResult MoveUp();
    PlaylistKeyResult MoveDown();
    void SwapEntries(int a, int b);  // b == a + 1; the current index follows

    Playlist& playlist_;
    std::vector<int> selected_;
    int caret_ = -1;
};

// Runs a key of the list the way the dialog needs it: Ctrl+V reads the
// clipboard (ReadClipboardEntries), Enter plays through PlayIndex, results
// are spoken. Returns the result for the view.
PlaylistKeyResult RunPlaylistKey(PlaylistManagerModel& model, PlaylistKey key);
// Double click: plays the current line through PlayIndex.
PlaylistKeyResult RunPlaylistActivate(PlaylistManagerModel& model);

}  // namespace tl
