#pragma once
// Popup menus as screen readers should meet them: named ("Presets"), opened
// on their first item, and with item ids of their own range, so no item
// takes a stock id and the stock shortcut text ("Ctrl+W") that comes with
// it. GUI thread only.

#include <map>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "core/host.h"

class wxMenu;
class wxWindow;

namespace tl::ui {

// The first id given to a popup's items; every id the toolkit reserves
// (wxID_LOWEST..wxID_HIGHEST) lies below it.
inline constexpr int kPopupFirstItemId = 20000;

// Fills `menu` with `items` (separators, submenus, check marks, greyed
// items). Each item gets an id from kPopupFirstItemId on; `commands` maps
// it back to the item's own id.
void FillPopupMenu(wxMenu& menu, const std::vector<MenuItem>& items, std::map<int, int>& commands);

// The name screen readers announce when the menu opens.
void NameMenu(wxMenu& menu, const wxString& name);

// Selects the menu's first item as soon as it shows.
void SelectFirstItemOnOpen(wxMenu& menu);

// Shows `items` as a popup menu of `owner` at `at` (client coordinates;
// wxDefaultPosition = the pointer), named `name`, on its first item.
// Returns the chosen item's own id, 0 when dismissed.
int ShowPopupMenu(wxWindow* owner, const std::vector<MenuItem>& items, const wxString& name,
                  const wxPoint& at = wxDefaultPosition);

}  // namespace tl::ui
