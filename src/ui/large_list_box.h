#pragma once
// A native list box that stays quick with 100 000 rows. GUI thread only.
//
// The rows draw their texts from a function of the row number, and the view
// sees only how many rows there are (no row is stored), so removing,
// inserting or moving a row changes only that row, however many rows after
// it are renumbered, and a whole refill costs only the view's own walk. Selection and cursor are GTK's own, read and
// set without wx's walks over every row (wx's selection events are off).
// Where the toolkit does not allow this, Ready() is false and the caller
// uses the list box's own calls.

#include <functional>
#include <string>
#include <vector>

class wxListBox;

namespace tl::ui {

class LargeListBox {
public:
    LargeListBox(wxListBox* list, std::function<std::string(int)> text);
    // Gives wx an empty list store of its own kind back, so the view lets go
    // of every row at once and wx's own clean-up finds what it expects.
    ~LargeListBox();
    LargeListBox(const LargeListBox&) = delete;
    LargeListBox& operator=(const LargeListBox&) = delete;

    bool Ready() const { return ready_; }
    int Count() const;

    // Makes the list `count` rows long, built away from the view.
    void SetCount(int count);
    void RemoveRow(int row);
    void InsertRows(int at, int count);
    // The texts of rows first..last changed: those on screen are drawn
    // again and a screen reader reads them afresh.
    void RowsChanged(int first, int last);
    void VisibleRowsChanged();

    std::vector<int> SelectedRows() const;  // ascending
    // Exactly these rows selected (ascending).
    void SetSelection(const std::vector<int>& rows);
    void SelectAll();
    // The keyboard cursor (the row screen readers announce); -1 when none.
    // Setting it selects that row alone and scrolls to it.
    int Cursor() const;
    void SetCursor(int row);

private:
    void Attach(void* model);  // to the view and as wx's store

    wxListBox* list_;
    bool ready_ = false;
    void* model_ = nullptr;  // our row model, one reference held
};

}  // namespace tl::ui
