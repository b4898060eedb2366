/*
 * Builds popup menus from MenuItem trees, shows them, and reports back which item was chosen.
 * Every command item gets an id from a private range, and the `commands` map records which item id
 * each one stands for. ShowPopupMenu runs the whole sequence: it fills the menu, names it,
 * arranges for its first item to be selected on open, blocks until the user picks or dismisses,
 * then maps the toolkit id back. NameMenu and SelectFirstItemOnOpen call GTK functions looked up
 * by name, and each does nothing when its lookup comes back empty.
 */
#include "ui/popup_menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include "ui/gtk_function.h"
#include "ui/wx_text.h"

namespace tl::ui {

namespace {

// Recurses into submenus with the same counter, so ids stay unique across the whole tree. For
// example, with next = 20000 and items [A(id 5), separator, submenu{B(id 7)}], A gets 20000 and B
// gets 20001, and commands becomes {20000:5, 20001:7}.
void Fill(wxMenu& menu, const std::vector<MenuItem>& items, std::map<int, int>& commands, int& next) {
    for (const MenuItem& item : items) {
        // A separator is an item with id 0, no text and no submenu; any item with a submenu is
        // never itself a command.
        if (item.id == 0 && item.text.empty() && item.submenu.empty()) {
            menu.AppendSeparator();
        } else if (!item.submenu.empty()) {
            auto* sub = new wxMenu;
            Fill(*sub, item.submenu, commands, next);
            menu.AppendSubMenu(sub, ToWx(item.text));
        } else {
            const int id = next++;
            commands[id] = item.id;
            // Only checked items become check items, so an unchecked item shows as a plain entry
            // rather than an empty box.
            wxMenuItem* mi = item.checked ? menu.AppendCheckItem(id, ToWx(item.text)) : menu.Append(id, ToWx(item.text));
            if (item.checked) mi->Check(true);
            mi->Enable(item.enabled);
        }
    }
}

}  // namespace

void FillPopupMenu(wxMenu& menu, const std::vector<MenuItem>& items, std::map<int, int>& commands) {
    int next = kPopupFirstItemId;
    // Continues after the highest id already in the map, so filling twice into one map never
    // reuses an id. For example, a largest key of 20003 gives next = 20004.
    if (!commands.empty()) next = std::max(next, commands.rbegin()->first + 1);
    Fill(menu, items, commands, next);
}

void NameMenu(wxMenu& menu, const wxString& name) {
    using GetAccessible = void* (*)(void*);
    using SetName = void (*)(void*, const char*);
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto setName = GtkFunction<SetName>("atk_object_set_name");
    // Gives up quietly when either GTK function is missing or the menu has no native widget yet.
    if (!accessible || !setName || menu.m_menu == nullptr) return;
    if (void* a = accessible(menu.m_menu)) setName(a, name.utf8_str());
}

void SelectFirstItemOnOpen(wxMenu& menu) {
    // The lambda keeps a reference to `menu`, so the menu must outlive every open event. In
    // ShowPopupMenu the menu is a local that lives through the blocking popup call.
    menu.Bind(wxEVT_MENU_OPEN, [&menu](wxMenuEvent& event) {
        // Only this menu, not a submenu opening later.
        if (event.GetMenu() == &menu && menu.m_menu != nullptr) {
            using SelectFirst = void (*)(void*, int);
            // A second argument of 1 makes GTK pick the first sensitive item, passing over greyed
            // ones.
            if (auto selectFirst = GtkFunction<SelectFirst>("gtk_menu_shell_select_first")) selectFirst(menu.m_menu, 1);
        }
        // Skipped so the toolkit's own menu-open handling still runs.
        event.Skip();
    });
}

int ShowPopupMenu(wxWindow* owner, const std::vector<MenuItem>& items, const wxString& name, const wxPoint& at) {
    // With no owner or no items, nothing is shown, and 0 is returned just as for a dismissed menu.
    if (owner == nullptr || items.empty()) return 0;
    wxMenu menu;
    std::map<int, int> commands;
    FillPopupMenu(menu, items, commands);
    NameMenu(menu, name);
    SelectFirstItemOnOpen(menu);
    // A dismissed menu yields an id that is not in `commands`, so the lookup falls through to 0.
    const int id = owner->GetPopupMenuSelectionFromUser(menu, at);
    const auto it = commands.find(id);
    return it != commands.end() ? it->second : 0;
}

}  // namespace tl::ui
