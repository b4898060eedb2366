#pragma once
// The Playlist Manager's list box as a view of its model: the rows draw
// their numbered lines from the model, and a key's result changes only the
// rows it names (a removed row, inserted rows, moved lines), so a change on
// a list of 100 000 entries costs what that change is, not the list's
// length. Whole refills (opening, a very large change) are built away from
// the view. GUI thread only.

#include <vector>

#include "playlist/playlist_manager.h"
#include "ui/large_list_box.h"

class wxListBox;

namespace tl::ui {

class PlaylistListView {
public:
    PlaylistListView(wxListBox* list, PlaylistManagerModel& model);

    // Every line, then the model's selection.
    void Fill();
    // The rows a key's result names, then the model's selection.
    void Apply(const PlaylistKeyResult& result);
    // Puts the model's current line and selection on the list box.
    void ShowSelection();
    // Gives the model the list box's selection and current line.
    void ReadViewState();
    // A row the user selected (wx's event, when GTK cannot say).
    void NoteTouched(int row) { lastTouched_ = row; }

private:
    void ApplyWithTexts(const PlaylistKeyResult& result);  // when rows cannot draw from the model
    void FillWithTexts();
    void ShowLinesAround(int row);

    wxListBox* list_;
    PlaylistManagerModel& model_;
    LargeListBox rows_;
    int lastTouched_ = -1;
};

}  // namespace tl::ui
