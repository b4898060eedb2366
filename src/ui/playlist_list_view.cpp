/*
 * Keeps a wxListBox in step with a PlaylistManagerModel through a LargeListBox that draws rows
 * from model.LineText on demand. When that helper reports Ready, changes are applied row by row or
 * as a new row count. Otherwise the list falls back to plain list box strings. ShowSelection
 * pushes the model's caret and selection onto the control, and ReadViewState reads them back,
 * using the last touched row or the first selected row when no cursor is known.
 */
#include "ui/playlist_list_view.h"

#include <algorithm>

#include <wx/listbox.h>

#include "ui/wx_text.h"

namespace tl::ui {

namespace {

// Above this many rows at once a change rebuilds the rows away from the view.
constexpr int kBulkRows = 256;
// Rows around the cursor told of a renumbering (what is on screen and what
// a screen reader may have read lately).
constexpr int kRowsAround = 60;

}  // namespace

// The lambda captures the model by reference, so the model must outlive this view.
PlaylistListView::PlaylistListView(wxListBox* list, PlaylistManagerModel& model)
    : list_(list), model_(model), rows_(list, [&model](int row) { return model.LineText(row); }) {}

void PlaylistListView::Fill() {
    if (!rows_.Ready()) {
        FillWithTexts();
    } else {
        rows_.SetCount(model_.Count());
    }
    ShowSelection();
}

void PlaylistListView::FillWithTexts() {
    const std::vector<std::string> lines = model_.Lines();
    wxArrayString items;
    items.reserve(lines.size());
    for (const std::string& line : lines) items.push_back(ToWx(line));
    list_->Set(items);
}

void PlaylistListView::ShowLinesAround(int row) {
    rows_.VisibleRowsChanged();
    // For row 100 the rows 40 through 160 are redrawn; for a row under 60 the lower bound passed
    // is negative.
    if (row >= 0) rows_.RowsChanged(row - kRowsAround, row + kRowsAround);
}

void PlaylistListView::Apply(const PlaylistKeyResult& result) {
    using Refresh = PlaylistKeyResult::Refresh;
    if (!rows_.Ready()) {
        ApplyWithTexts(result);
        return;
    }
    switch (result.refresh) {
    case Refresh::None: return;
    case Refresh::Selection: break;
    case Refresh::All: rows_.SetCount(model_.Count()); break;
    case Refresh::Removed:
        // More than 256 removed rows resets the whole count rather than removing them one at a
        // time.
        if (static_cast<int>(result.removedRows.size()) > kBulkRows) {
            rows_.SetCount(model_.Count());
        } else {
            // Walks removedRows backwards: when they are ascending, e.g. {2, 5}, removing 5 first
            // leaves row 2 at its place.
            for (auto it = result.removedRows.rbegin(); it != result.removedRows.rend(); ++it) rows_.RemoveRow(*it);
        }
        break;
    case Refresh::Inserted: {
        // The range is inclusive: firstRow 10 and lastRow 12 give 3 rows.
        const int count = result.lastRow - result.firstRow + 1;
        if (count > kBulkRows) {
            rows_.SetCount(model_.Count());
        } else {
            rows_.InsertRows(result.firstRow, count);
        }
        break;
    }
    case Refresh::Rows: rows_.RowsChanged(result.firstRow, result.lastRow); break;
    }
    ShowSelection();
    // Lines after a removed or inserted row took new numbers: those on
    // screen are drawn again and read afresh.
    if (result.refresh != Refresh::Selection && result.refresh != Refresh::Rows) ShowLinesAround(model_.Caret());
}

void PlaylistListView::ApplyWithTexts(const PlaylistKeyResult& result) {
    using Refresh = PlaylistKeyResult::Refresh;
    switch (result.refresh) {
    case Refresh::None: return;
    case Refresh::Selection: break;
    case Refresh::All:
    case Refresh::Removed:
    case Refresh::Inserted: FillWithTexts(); break;
    case Refresh::Rows:
        // Starts no lower than row 0 and skips rows past the list's current count, so the indices
        // passed to SetString stay in range.
        for (int row = std::max(result.firstRow, 0); row <= result.lastRow; ++row) {
            if (row < static_cast<int>(list_->GetCount()))
                list_->SetString(static_cast<unsigned>(row), ToWx(model_.LineText(row)));
        }
        break;
    }
    ShowSelection();
}

void PlaylistListView::ShowSelection() {
    const int caret = model_.Caret();
    const std::vector<int>& selected = model_.Selected();
    lastTouched_ = caret;
    if (rows_.Ready()) {
        // Setting the cursor selects its row alone; the selection follows.
        rows_.SetCursor(caret);
        // When every row is selected, e.g. 1000 of 1000, a single SelectAll is used instead of
        // passing each index.
        if (!selected.empty() && static_cast<int>(selected.size()) == rows_.Count()) {
            rows_.SelectAll();
        } else {
            rows_.SetSelection(selected);
        }
        return;
    }
    // Selects the caret first to put the list's current row there, then clears all rows and
    // selects exactly the model's rows.
    if (caret >= 0) list_->SetSelection(caret);
    list_->SetSelection(wxNOT_FOUND);
    for (int line : selected) list_->SetSelection(line);
    if (caret >= 0) list_->EnsureVisible(caret);
}

// Without a ready LargeListBox no cursor can be read, so the caret falls back to lastTouched_ and
// then to the first selected row; e.g. lastTouched_ -1 and selection {4, 7} give caret 4.
void PlaylistListView::ReadViewState() {
    std::vector<int> selected;
    int caret = -1;
    if (rows_.Ready()) {
        selected = rows_.SelectedRows();
        caret = rows_.Cursor();
    } else {
        wxArrayInt selections;
        list_->GetSelections(selections);
        selected.assign(selections.begin(), selections.end());
    }
    if (caret < 0) caret = lastTouched_;
    if (caret < 0 && !selected.empty()) caret = selected.front();
    model_.SetViewState(std::move(selected), caret);
}

}  // namespace tl::ui
