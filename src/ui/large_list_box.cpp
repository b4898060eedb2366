#include "ui/large_list_box.h"

#include <dlfcn.h>

#include <wx/listbox.h>

namespace tl::ui {

namespace {

// wxListBox has no call for the keyboard cursor, the fixed row height or a
// fast select-all. wx's GTK port keeps the tree view in m_treeview; the GTK
// calls are looked up in the GTK library wx has already loaded, so nothing
// more is linked. Without them the list box works with wx's own calls.
struct GtkCalls {
    void* (*getSelection)(void* treeView) = nullptr;
    void (*selectAll)(void* selection) = nullptr;
    void (*setCursor)(void* treeView, void* path, void* column, int startEditing) = nullptr;
    void (*getCursor)(void* treeView, void** path, void** column) = nullptr;
    void* (*pathNewFromIndices)(int first, ...) = nullptr;
    int* (*pathGetIndices)(void* path) = nullptr;
    void (*pathFree)(void* path) = nullptr;
    void* (*getColumn)(void* treeView, int n) = nullptr;
    void (*setSizing)(void* column, int sizing) = nullptr;
    void (*setFixedHeightMode)(void* treeView, int enable) = nullptr;

    bool ok = false;

    template <class Fn>
    static bool Load(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
        return fn != nullptr;
    }

    static const GtkCalls& Get() {
        static const GtkCalls calls = [] {
            GtkCalls c;
            c.ok = Load(c.getSelection, "gtk_tree_view_get_selection") &&
                   Load(c.selectAll, "gtk_tree_selection_select_all") &&
                   Load(c.setCursor, "gtk_tree_view_set_cursor") &&
                   Load(c.getCursor, "gtk_tree_view_get_cursor") &&
                   Load(c.pathNewFromIndices, "gtk_tree_path_new_from_indices") &&
                   Load(c.pathGetIndices, "gtk_tree_path_get_indices") &&
                   Load(c.pathFree, "gtk_tree_path_free") && Load(c.getColumn, "gtk_tree_view_get_column") &&
                   Load(c.setSizing, "gtk_tree_view_column_set_sizing") &&
                   Load(c.setFixedHeightMode, "gtk_tree_view_set_fixed_height_mode");
            return c;
        }();
        return calls;
    }
};

constexpr int kGtkTreeViewColumnFixed = 2;  // GTK_TREE_VIEW_COLUMN_FIXED

}  // namespace

void PrepareLargeListBox(wxListBox* list) {
    const GtkCalls& gtk = GtkCalls::Get();
    if (!gtk.ok || list == nullptr || list->m_treeview == nullptr) return;
    void* column = gtk.getColumn(list->m_treeview, 0);
    if (column == nullptr) return;
    gtk.setSizing(column, kGtkTreeViewColumnFixed);
    gtk.setFixedHeightMode(list->m_treeview, 1);
}

int ListBoxCursor(const wxListBox* list) {
    const GtkCalls& gtk = GtkCalls::Get();
    if (!gtk.ok || list == nullptr || list->m_treeview == nullptr) return -1;
    void* path = nullptr;
    gtk.getCursor(list->m_treeview, &path, nullptr);
    if (path == nullptr) return -1;
    const int* indices = gtk.pathGetIndices(path);
    const int row = indices != nullptr ? indices[0] : -1;
    gtk.pathFree(path);
    return row;
}

void SetListBoxCursor(wxListBox* list, int row) {
    const GtkCalls& gtk = GtkCalls::Get();
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->GetCount())) return;
    if (!gtk.ok || list->m_treeview == nullptr) {
        list->SetSelection(row);
        return;
    }
    void* path = gtk.pathNewFromIndices(row, -1);
    gtk.setCursor(list->m_treeview, path, nullptr, 0);
    gtk.pathFree(path);
}

void SelectAllRows(wxListBox* list) {
    const GtkCalls& gtk = GtkCalls::Get();
    if (list == nullptr) return;
    if (gtk.ok && list->m_treeview != nullptr) {
        gtk.selectAll(gtk.getSelection(list->m_treeview));
        return;
    }
    for (unsigned i = 0; i < list->GetCount(); ++i) list->SetSelection(static_cast<int>(i));
}

}  // namespace tl::ui
