#pragma once
// A native list box that stays quick with 100 000 rows. GUI thread only.
//
// The rows draw their texts from a function of the row number, so removing,
// inserting or moving a row changes only that row, however many rows after
// it are renumbered; a whole refill builds the rows away from the view and
// hands them over in one step. Selection and cursor are GTK's own, read and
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
    // Hands the rows to GTK to free at once, so the view does not follow
    // each row as wx clears the list box.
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
    void* Store() const;
    void* Entry();  // the one entry every row holds (wx's own type)
    void Replace(void* store);

    wxListBox* list_;
    bool ready_ = false;
    void* entry_ = nullptr;
};

}  // namespace tl::ui
