#pragma once
// Keeps a native list box quick with 100 000 rows. GUI thread only.

class wxListBox;

namespace tl::ui {

// Rows of one fixed height: GTK then neither measures every row when the
// list is shown nor again after a row changes. Call once after creation.
void PrepareLargeListBox(wxListBox* list);

// The keyboard cursor (the focused row screen readers announce): read and
// set it, -1 when none. Setting it selects that row alone.
int ListBoxCursor(const wxListBox* list);
void SetListBoxCursor(wxListBox* list, int row);

// Selects every row in one call.
void SelectAllRows(wxListBox* list);

}  // namespace tl::ui
