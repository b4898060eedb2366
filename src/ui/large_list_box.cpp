/*
 * Swaps a wxListBox's GTK list store for a row model that holds only a row count. Every GTK call
 * is looked up at run time into GtkCalls, once. If a symbol is missing or the list's widgets are
 * not as expected, the constructor stops early and Ready() stays false. Row texts come from the
 * caller's function through a cell data function, and type-ahead matching goes through a
 * search-equal function; both decode row numbers from iterators. Count-changing methods update the
 * count and stamp before sending GTK's row signals, and the destructor gives wx an empty list
 * store back before dropping the model.
 */
#include "ui/large_list_box.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include <glib-object.h>
#include <wx/listbox.h>

#include "text/outside_text.h"

namespace tl::ui {

namespace {

// wxListBox has no calls for any of this. wx's GTK port keeps its tree view
// in m_treeview and its list store in m_liststore; the GTK calls are looked
// up in the GTK library wx has already loaded, so nothing more is linked.
struct TreeIter {  // GtkTreeIter
    int stamp;
    void* userData;
    void* userData2;
    void* userData3;
};
struct ListNode {  // GList
    void* data;
    ListNode* next;
    ListNode* prev;
};

using CellDataFunc = void (*)(void* column, void* renderer, void* model, void* iter, void* data);
using SearchEqualFunc = int (*)(void* model, int column, const char* key, void* iter, void* data);
using GType = unsigned long;

// Pointers to GTK, GLib and GObject calls, each null until looked up. The constructor checks ok
// before it uses any of them.
struct GtkCalls {
    void* (*getSelection)(void* treeView) = nullptr;
    void (*selectAll)(void* selection) = nullptr;
    void (*unselectAll)(void* selection) = nullptr;
    void (*selectRange)(void* selection, void* start, void* end) = nullptr;
    void* (*getSelectedRows)(void* selection, void** model) = nullptr;
    int (*countSelectedRows)(void* selection) = nullptr;
    void (*setCursor)(void* treeView, void* path, void* column, int startEditing) = nullptr;
    void (*getCursor)(void* treeView, void** path, void** column) = nullptr;
    void (*scrollToCell)(void* treeView, void* path, void* column, int useAlign, float rowAlign, float colAlign) =
        nullptr;
    void* (*pathNewFromIndices)(int first, ...) = nullptr;
    int* (*pathGetIndices)(void* path) = nullptr;
    void (*pathFree)(void* path) = nullptr;
    void* (*getColumn)(void* treeView, int n) = nullptr;
    void (*setSizing)(void* column, int sizing) = nullptr;
    void (*setFixedHeightMode)(void* treeView, int enable) = nullptr;
    void* (*cellLayoutGetCells)(void* layout) = nullptr;
    void (*listFree)(void* list) = nullptr;
    void (*setCellDataFunc)(void* column, void* renderer, CellDataFunc func, void* data, void (*destroy)(void*)) =
        nullptr;
    void (*setSearchEqualFunc)(void* treeView, SearchEqualFunc func, void* data, void (*destroy)(void*)) = nullptr;
    void* (*modelGetPath)(void* model, void* iter) = nullptr;
    int (*modelNthChild)(void* model, void* iter, void* parent, int n) = nullptr;
    int (*modelNChildren)(void* model, void* iter) = nullptr;
    int (*modelNColumns)(void* model) = nullptr;
    GType (*modelColumnType)(void* model, int column) = nullptr;
    void (*modelGet)(void* model, void* iter, ...) = nullptr;
    void (*modelRowChanged)(void* model, void* path, void* iter) = nullptr;
    void (*modelRowInserted)(void* model, void* path, void* iter) = nullptr;
    void (*modelRowDeleted)(void* model, void* path) = nullptr;
    GType (*treeModelType)() = nullptr;
    GType (*listStoreType)() = nullptr;
    void* (*storeNew)(int columns, GType* types) = nullptr;
    int (*storeRemove)(void* store, void* iter) = nullptr;
    void (*objectSet)(void* object, const char* first, ...) = nullptr;
    void (*objectUnref)(void* object) = nullptr;
    void (*setModel)(void* treeView, void* model) = nullptr;
    int (*getVisibleRange)(void* treeView, void** start, void** end) = nullptr;

    bool ok = false;

    template <class Fn>
    static bool Load(Fn& fn, const char* name) {
        // RTLD_DEFAULT searches the symbols of libraries already loaded into the process, so a
        // missing symbol yields null rather than a load error.
        fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
        return fn != nullptr;
    }

    static const GtkCalls& Get() {
        // Filled once, on the first call. The && chain stops at the first missing symbol, which
        // leaves the later pointers null and ok false.
        static const GtkCalls calls = [] {
            GtkCalls c;
            c.ok = Load(c.getSelection, "gtk_tree_view_get_selection") &&
                   Load(c.selectAll, "gtk_tree_selection_select_all") &&
                   Load(c.unselectAll, "gtk_tree_selection_unselect_all") &&
                   Load(c.selectRange, "gtk_tree_selection_select_range") &&
                   Load(c.getSelectedRows, "gtk_tree_selection_get_selected_rows") &&
                   Load(c.countSelectedRows, "gtk_tree_selection_count_selected_rows") &&
                   Load(c.setCursor, "gtk_tree_view_set_cursor") && Load(c.getCursor, "gtk_tree_view_get_cursor") &&
                   Load(c.scrollToCell, "gtk_tree_view_scroll_to_cell") &&
                   Load(c.pathNewFromIndices, "gtk_tree_path_new_from_indices") &&
                   Load(c.pathGetIndices, "gtk_tree_path_get_indices") &&
                   Load(c.pathFree, "gtk_tree_path_free") && Load(c.getColumn, "gtk_tree_view_get_column") &&
                   Load(c.setSizing, "gtk_tree_view_column_set_sizing") &&
                   Load(c.setFixedHeightMode, "gtk_tree_view_set_fixed_height_mode") &&
                   Load(c.cellLayoutGetCells, "gtk_cell_layout_get_cells") && Load(c.listFree, "g_list_free") &&
                   Load(c.setCellDataFunc, "gtk_tree_view_column_set_cell_data_func") &&
                   Load(c.setSearchEqualFunc, "gtk_tree_view_set_search_equal_func") &&
                   Load(c.modelGetPath, "gtk_tree_model_get_path") &&
                   Load(c.modelNthChild, "gtk_tree_model_iter_nth_child") &&
                   Load(c.modelNChildren, "gtk_tree_model_iter_n_children") &&
                   Load(c.modelNColumns, "gtk_tree_model_get_n_columns") &&
                   Load(c.modelColumnType, "gtk_tree_model_get_column_type") &&
                   Load(c.modelGet, "gtk_tree_model_get") &&
                   Load(c.modelRowChanged, "gtk_tree_model_row_changed") &&
                   Load(c.modelRowInserted, "gtk_tree_model_row_inserted") &&
                   Load(c.modelRowDeleted, "gtk_tree_model_row_deleted") &&
                   Load(c.treeModelType, "gtk_tree_model_get_type") &&
                   Load(c.listStoreType, "gtk_list_store_get_type") &&
                   Load(c.storeNew, "gtk_list_store_newv") &&
                   Load(c.storeRemove, "gtk_list_store_remove") && Load(c.objectSet, "g_object_set") &&
                   Load(c.objectUnref, "g_object_unref") && Load(c.setModel, "gtk_tree_view_set_model") &&
                   Load(c.getVisibleRange, "gtk_tree_view_get_visible_range");
            return c;
        }();
        return calls;
    }
};

constexpr int kGtkTreeViewColumnFixed = 2;  // GTK_TREE_VIEW_COLUMN_FIXED
constexpr int kGtkTreeModelListOnly = 2;    // GTK_TREE_MODEL_LIST_ONLY
// Caps RowModel::types. The constructor clamps wx's column count into 1..4.
constexpr int kMaxColumns = 4;

// GtkTreeModel's table of functions (GTK 3). wx brings no GTK headers, so
// it is declared here, in GTK's order.
struct TreeModelIface {
    // GObject hands RowModelIfaceInit the whole interface struct, which is cast to this type. Each
    // slot's position, not its name, decides which GTK call it answers.
    GTypeInterface gIface;
    void (*rowChanged)(void*, void*, TreeIter*);
    void (*rowInserted)(void*, void*, TreeIter*);
    void (*rowHasChildToggled)(void*, void*, TreeIter*);
    void (*rowDeleted)(void*, void*);
    void (*rowsReordered)(void*, void*, TreeIter*, int*);
    int (*getFlags)(void*);
    int (*getNColumns)(void*);
    GType (*getColumnType)(void*, int);
    gboolean (*getIter)(void*, TreeIter*, void*);
    void* (*getPath)(void*, TreeIter*);
    void (*getValue)(void*, TreeIter*, int, GValue*);
    gboolean (*iterNext)(void*, TreeIter*);
    gboolean (*iterPrevious)(void*, TreeIter*);
    gboolean (*iterChildren)(void*, TreeIter*, TreeIter*);
    gboolean (*iterHasChild)(void*, TreeIter*);
    int (*iterNChildren)(void*, TreeIter*);
    gboolean (*iterNthChild)(void*, TreeIter*, TreeIter*, int);
    gboolean (*iterParent)(void*, TreeIter*, TreeIter*);
    void (*refNode)(void*, TreeIter*);
    void (*unrefNode)(void*, TreeIter*);
};

// The rows as GTK sees them: only a count. A row's iterator is its number;
// every row holds the same entry; the texts come from the cell function.
// Nothing is stored per row, so a whole refill costs only the view's own
// bookkeeping, and finding a row by its number takes no search.
struct RowModel {
    // The instance header, so a RowModel pointer doubles as the GObject and GtkTreeModel pointer
    // handed to GTK.
    GObject parent;
    // Number of rows GTK sees. Valid row numbers are 0..count-1.
    int count;
    // Every iterator carries this value. Bumping it whenever count changes makes each iterator
    // handed out before the change fail RowOfIter.
    int stamp;
    // Column count reported to GTK, copied from wx's store and kept between 1 and kMaxColumns.
    int columns;
    // Column types copied from wx's store, so getValue returns values of the types wx's own code
    // expects.
    GType types[kMaxColumns];
    // The one entry shared by every row. The model holds one reference to it, which
    // RowModelFinalize drops.
    GObject* entry;
};
struct RowModelClass {
    GObjectClass parent;
};

// Set by RowModelClassInit so that RowModelFinalize can chain up to the parent's finalize.
GObjectClass* g_rowModelParent = nullptr;

// The first index of a GtkTreePath, which for a flat list is the row number. Returns -1 for a null
// path or for a path with no indices.
int RowOfPath(void* path) {
    const GtkCalls& gtk = GtkCalls::Get();
    const int* indices = path != nullptr ? gtk.pathGetIndices(path) : nullptr;
    return indices != nullptr ? indices[0] : -1;
}

RowModel* AsRowModel(void* model) { return static_cast<RowModel*>(model); }

// Writes the current stamp and the row number into iter. Example with count 10: row 4 gives stamp
// = model->stamp, userData = 4 and true. Row 10 or row -1 gives stamp 0 and false, which every
// iterator step below passes on as "no such row".
bool SetIter(RowModel* model, TreeIter* iter, int row) {
    if (row < 0 || row >= model->count) {
        iter->stamp = 0;
        return false;
    }
    iter->stamp = model->stamp;
    iter->userData = GINT_TO_POINTER(row);
    iter->userData2 = nullptr;
    iter->userData3 = nullptr;
    return true;
}

// Reverses SetIter. Returns -1 for a null iterator, for one from before the last stamp bump, or
// for a row no longer below count.
int RowOfIter(RowModel* model, const TreeIter* iter) {
    if (iter == nullptr || iter->stamp != model->stamp) return -1;
    const int row = GPOINTER_TO_INT(iter->userData);
    return row >= 0 && row < model->count ? row : -1;
}

// Releases the shared entry before chaining up. The entry then lives on only if something else
// still holds a reference to it.
void RowModelFinalize(GObject* object) {
    RowModel* model = AsRowModel(object);
    if (model->entry != nullptr) g_object_unref(model->entry);
    model->entry = nullptr;
    g_rowModelParent->finalize(object);
}

// Runs when the class is first used. It saves the parent class before overriding finalize, so
// RowModelFinalize can reach the original.
void RowModelClassInit(void* klass, void*) {
    g_rowModelParent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    static_cast<GObjectClass*>(klass)->finalize = &RowModelFinalize;
}

// Defaults for a fresh instance. The constructor overwrites columns, types and entry right after
// g_object_new. The stamp starts at 1, so an iterator zeroed by a failed SetIter does not match a
// fresh model.
void RowModelInit(GTypeInstance* instance, void*) {
    RowModel* model = reinterpret_cast<RowModel*>(instance);
    model->count = 0;
    model->stamp = 1;
    model->columns = 1;
    model->entry = nullptr;
    for (GType& type : model->types) type = G_TYPE_POINTER;
}

// Fills GtkTreeModel's slots with lambdas that compute every answer from count, stamp, columns and
// types alone.
void RowModelIfaceInit(void* ifacePtr, void*) {
    auto* iface = static_cast<TreeModelIface*>(ifacePtr);
    // List-only tells GTK that no row has children, which matches iterHasChild and iterNChildren
    // below.
    iface->getFlags = [](void*) { return kGtkTreeModelListOnly; };
    iface->getNColumns = [](void* m) { return AsRowModel(m)->columns; };
    iface->getColumnType = [](void* m, int column) {
        RowModel* model = AsRowModel(m);
        return column >= 0 && column < model->columns ? model->types[column] : G_TYPE_INVALID;
    };
    // Maps a path to an iterator. Row 3 of a 10-row list gives an iterator for row 3; a path past
    // the end returns false.
    iface->getIter = [](void* m, TreeIter* iter, void* path) -> gboolean {
        return SetIter(AsRowModel(m), iter, RowOfPath(path));
    };
    // Returns a new one-index path for GTK to free. An iterator from before the last stamp bump
    // yields null.
    iface->getPath = [](void* m, TreeIter* iter) -> void* {
        const int row = RowOfIter(AsRowModel(m), iter);
        return row >= 0 ? GtkCalls::Get().pathNewFromIndices(row, -1) : nullptr;
    };
    // The iterator is ignored because every row holds the same entry. The value is initialised to
    // the column's type, but only an object-typed column receives the entry; any other column
    // keeps its type's default.
    iface->getValue = [](void* m, TreeIter*, int column, GValue* value) {
        RowModel* model = AsRowModel(m);
        if (column < 0 || column >= model->columns) return;
        g_value_init(value, model->types[column]);
        if (model->entry != nullptr && g_type_is_a(model->types[column], G_TYPE_OBJECT))
            g_value_set_object(value, model->entry);
    };
    // Row 8 of 10 moves to row 9 and returns true. Row 9 calls SetIter with 10, which invalidates
    // the iterator and returns false, ending GTK's walk.
    iface->iterNext = [](void* m, TreeIter* iter) -> gboolean {
        RowModel* model = AsRowModel(m);
        const int row = RowOfIter(model, iter);
        return SetIter(model, iter, row < 0 ? -1 : row + 1);
    };
    // Row 0 has no predecessor, so row <= 0 maps to -1 and the iterator is invalidated.
    iface->iterPrevious = [](void* m, TreeIter* iter) -> gboolean {
        RowModel* model = AsRowModel(m);
        const int row = RowOfIter(model, iter);
        return SetIter(model, iter, row <= 0 ? -1 : row - 1);
    };
    // Only the invisible root has children. A null parent yields row 0, or false when the list is
    // empty; any real row yields no children.
    iface->iterChildren = [](void* m, TreeIter* iter, TreeIter* parent) -> gboolean {
        return parent == nullptr ? SetIter(AsRowModel(m), iter, 0) : SetIter(AsRowModel(m), iter, -1);
    };
    iface->iterHasChild = [](void*, TreeIter*) -> gboolean { return FALSE; };
    // A null iterator asks for the root's children, which is the row count. A real row has none.
    iface->iterNChildren = [](void* m, TreeIter* iter) { return iter == nullptr ? AsRowModel(m)->count : 0; };
    // n counts from the root. With count 10, n = 10 fails like any other out-of-range row.
    iface->iterNthChild = [](void* m, TreeIter* iter, TreeIter* parent, int n) -> gboolean {
        return SetIter(AsRowModel(m), iter, parent == nullptr ? n : -1);
    };
    // No row has a parent in a flat list, so this always invalidates the iterator and returns
    // false.
    iface->iterParent = [](void* m, TreeIter* iter, TreeIter*) -> gboolean {
        return SetIter(AsRowModel(m), iter, -1);
    };
}

// Registers the GObject type and attaches its GtkTreeModel interface, once. It is reached only
// after GtkCalls loaded successfully, since treeModelType comes from there.
GType RowModelType() {
    static const GType type = [] {
        const GType t = g_type_register_static_simple(G_TYPE_OBJECT, "TunelarkRowModel", sizeof(RowModelClass),
                                                      &RowModelClassInit, sizeof(RowModel), &RowModelInit,
                                                      GTypeFlags(0));
        const GInterfaceInfo info{&RowModelIfaceInit, nullptr, nullptr};
        g_type_add_interface_static(t, GtkCalls::Get().treeModelType(), &info);
        return t;
    }();
    return type;
}

// Held on the heap so GTK can own it as callback data. The destroy notify passed along with it
// deletes it when GTK drops the callback.
struct RowTextSource {
    std::function<std::string(int)> text;
};

void FreeRowTextSource(void* data) { delete static_cast<RowTextSource*>(data); }

// The row an iterator stands for: read straight off our own model's
// iterators, through a path for any other model.
int RowOf(void* model, void* iter) {
    // Iterators from this model decode directly, with no path allocated; this runs for every cell
    // drawn.
    if (G_TYPE_CHECK_INSTANCE_TYPE(model, RowModelType()))
        return RowOfIter(AsRowModel(model), static_cast<TreeIter*>(iter));
    const GtkCalls& gtk = GtkCalls::Get();
    // Any other model is asked for a path, which is freed once its first index has been read.
    void* path = gtk.modelGetPath(model, iter);
    const int row = RowOfPath(path);
    if (path != nullptr) gtk.pathFree(path);
    return row;
}

// Runs before GTK draws a row and sets the renderer's text from the caller's function. An iterator
// that no longer decodes gets an empty text, so the function is never called with -1.
void RowTextCell(void*, void* renderer, void* model, void* iter, void* data) {
    const int row = RowOf(model, iter);
    const std::string text = row >= 0 ? static_cast<RowTextSource*>(data)->text(row) : std::string();
    // g_object_set takes name and value pairs ended by a null name.
    GtkCalls::Get().objectSet(renderer, "text", text.c_str(), nullptr);
}

// Type-ahead: a row matches when its text starts with what was typed
// (letters without regard to case). 0 = match, as GTK wants it.
int RowTextStartsWith(void* model, int, const char* key, void* iter, void* data) {
    // Compares bytes one by one after std::tolower. Example: key "ab" against text "Abba" returns
    // 0, a match; key "abc" against "Ab" fails the length check and returns 1.
    const int row = RowOf(model, iter);
    // An undecodable iterator or a null key never matches.
    if (row < 0 || key == nullptr) return 1;
    const std::string text = static_cast<RowTextSource*>(data)->text(row);
    const std::size_t n = std::strlen(key);
    if (text.size() < n) return 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return 1;
    }
    return 0;
}

// Calls `fn(path)` with a path to `row`.
template <class Fn>
void WithPath(int row, Fn fn) {
    const GtkCalls& gtk = GtkCalls::Get();
    // The -1 index ends the variadic list, which gives a one-level path for row.
    void* path = gtk.pathNewFromIndices(row, -1);
    fn(path);
    gtk.pathFree(path);
}

}  // namespace

LargeListBox::LargeListBox(wxListBox* list, std::function<std::string(int)> text) : list_(list) {
    const GtkCalls& gtk = GtkCalls::Get();
    // Each early return leaves ready_ false and wx's own store in place, so the other methods fall
    // back or do nothing.
    if (!gtk.ok || list_ == nullptr || list_->m_treeview == nullptr || list_->m_liststore == nullptr) return;
    void* column = gtk.getColumn(list_->m_treeview, 0);
    if (column == nullptr) return;
    // The text renderer is the column's last cell.
    void* cells = gtk.cellLayoutGetCells(column);
    void* renderer = nullptr;
    // Walks the GList to its end and keeps its last data pointer. Only the list itself is freed;
    // the renderers it points at are not.
    for (auto* node = static_cast<ListNode*>(cells); node != nullptr; node = node->next) renderer = node->data;
    if (cells != nullptr) gtk.listFree(cells);
    if (renderer == nullptr) return;

    // The rows hold the entry wx itself makes for a row (an empty string),
    // so wx's own calls on a row (activation) find what they expect.
    // Only a list store as wx made it (not one already taken over).
    void* store = list_->m_liststore;
    // A store already swapped for a row model fails this check and is left alone.
    if (!G_TYPE_CHECK_INSTANCE_TYPE(store, gtk.listStoreType())) return;
    // An empty store has no row to copy the entry from. A temporary row is appended through wx and
    // then removed once the entry has been read.
    const bool added = gtk.modelNChildren(store, nullptr) == 0;
    if (added) list_->Append(wxString());
    GObject* entry = nullptr;
    TreeIter first{};
    // Reads column 0 of row 0 into entry. The entry stays null if there is no row or the column
    // holds nothing.
    if (gtk.modelNthChild(store, &first, nullptr, 0)) gtk.modelGet(store, &first, 0, &entry, -1);
    if (added) gtk.storeRemove(store, &first);
    // Without an entry the list keeps wx's store and works as before.
    if (entry == nullptr) return;

    // The new object starts with one reference, which model_ keeps until the destructor.
    RowModel* model = static_cast<RowModel*>(g_object_new(RowModelType(), nullptr));
    model->entry = entry;  // takes the reference the lookup gave
    // A column count outside 1..4 is clamped. The types of any columns past the fourth are not
    // copied.
    model->columns = std::clamp(gtk.modelNColumns(store), 1, kMaxColumns);
    for (int c = 0; c < model->columns; ++c) model->types[c] = gtk.modelColumnType(store, c);
    model_ = model;

    // Rows of one fixed height: GTK neither measures every row when the
    // list is shown nor again after a row changes.
    gtk.setSizing(column, kGtkTreeViewColumnFixed);
    gtk.setFixedHeightMode(list_->m_treeview, 1);
    // GTK takes UTF-8 only: a row whose text is not (a file name in another
    // encoding) shows its display form.
    text = [text = std::move(text)](int row) {
        std::string line = text(row);
        return text::IsValidUtf8(line) ? line : text::DisplayForm(line);
    };
    // Two copies are made because each registration below owns and frees its own data.
    auto search = std::make_unique<RowTextSource>();
    search->text = text;
    auto source = std::make_unique<RowTextSource>();
    source->text = std::move(text);
    // release() hands ownership to GTK, and FreeRowTextSource deletes the data when the column or
    // view drops the callback.
    gtk.setCellDataFunc(column, renderer, &RowTextCell, source.release(), &FreeRowTextSource);
    gtk.setSearchEqualFunc(list_->m_treeview, &RowTextStartsWith, search.release(), &FreeRowTextSource);
    // wx answers every selection change by walking all rows.
    list_->GTKDisableEvents();
    // The view lets go of wx's store, which frees its rows.
    Attach(model_);
    // Set only after every step above has run, so an early return leaves every method on its
    // fallback path.
    ready_ = true;
}

LargeListBox::~LargeListBox() {
    // model_ is set only when the constructor got past the entry lookup. A list that never
    // switched over is left untouched.
    if (model_ == nullptr) return;
    // wx gets a list store of its own kind back, empty, for its own clean-up.
    const GtkCalls& gtk = GtkCalls::Get();
    RowModel* model = AsRowModel(model_);
    // Uses the same column count and types as the store wx made, so wx's own cleanup sees a store
    // of the shape it built.
    void* store = gtk.storeNew(model->columns, model->types);
    Attach(store);
    gtk.objectUnref(store);  // the view holds it, as it held wx's
    // Drops the reference from g_object_new. The view released its own reference when Attach
    // replaced the model, so the model, and through RowModelFinalize its entry, is freed once no
    // other holder remains.
    g_object_unref(model_);
}

void LargeListBox::Attach(void* model) {
    // Points both the view and wx's m_liststore at the model, so later wx calls on the list box
    // reach the same model the view shows.
    GtkCalls::Get().setModel(list_->m_treeview, model);
    list_->m_liststore = static_cast<decltype(list_->m_liststore)>(model);
}

int LargeListBox::Count() const {
    // Before the switch-over the wx list box still holds the rows, so its own count is used.
    if (!ready_) return static_cast<int>(list_->GetCount());
    return AsRowModel(model_)->count;
}

void LargeListBox::SetCount(int count) {
    if (!ready_) return;
    // Built away from the view: it forgets the old rows at once and walks
    // the new ones once.
    const GtkCalls& gtk = GtkCalls::Get();
    gtk.setModel(list_->m_treeview, nullptr);
    RowModel* model = AsRowModel(model_);
    // A negative count becomes 0. The stamp bump invalidates every iterator made before.
    model->count = std::max(count, 0);
    ++model->stamp;
    gtk.setModel(list_->m_treeview, model_);
}

void LargeListBox::RemoveRow(int row) {
    if (!ready_) return;
    RowModel* model = AsRowModel(model_);
    // Out-of-range rows are ignored, so no signal is sent for a row GTK never had.
    if (row < 0 || row >= model->count) return;
    // The count drops before the signal, so GTK already sees the shorter list while handling
    // row-deleted. Example: with 10 rows, RemoveRow(3) leaves 9. Old rows 4..9 now answer as 3..8
    // with no per-row work, since their texts come from the caller's function.
    --model->count;
    ++model->stamp;
    WithPath(row, [&](void* path) { GtkCalls::Get().modelRowDeleted(model_, path); });
}

void LargeListBox::InsertRows(int at, int count) {
    if (!ready_) return;
    RowModel* model = AsRowModel(model_);
    // at may equal count, which appends at the end. Values outside 0..count are clamped.
    at = std::clamp(at, 0, model->count);
    // One row per round: the count grows, then row-inserted is sent, so each signal sees a model
    // that already has that row. Example: with 5 rows, InsertRows(2, 3) announces rows 2, 3 and 4
    // and leaves 8 rows. A count of zero or less does nothing.
    for (int i = 0; i < count; ++i) {
        ++model->count;
        ++model->stamp;
        TreeIter iter{};
        // Made after the count grew, so at + i is in range and the iterator is valid.
        SetIter(model, &iter, at + i);
        WithPath(at + i, [&](void* path) { GtkCalls::Get().modelRowInserted(model_, path, &iter); });
    }
}

void LargeListBox::RowsChanged(int first, int last) {
    if (!ready_) return;
    RowModel* model = AsRowModel(model_);
    // Clamping both ends keeps the loop inside the list. With 10 rows, RowsChanged(-2, 100)
    // signals rows 0..9; when first > last, nothing is signalled.
    last = std::min(last, model->count - 1);
    for (int row = std::max(first, 0); row <= last; ++row) {
        TreeIter iter{};
        SetIter(model, &iter, row);
        WithPath(row, [&](void* path) { GtkCalls::Get().modelRowChanged(model_, path, &iter); });
    }
}

void LargeListBox::VisibleRowsChanged() {
    if (!ready_) return;
    const GtkCalls& gtk = GtkCalls::Get();
    void* start = nullptr;
    void* end = nullptr;
    // Only the rows on screen are signalled, so a change to every row costs the visible rows, not
    // the whole list.
    if (!gtk.getVisibleRange(list_->m_treeview, &start, &end)) return;
    const int first = RowOfPath(start);
    const int last = RowOfPath(end);
    gtk.pathFree(start);
    gtk.pathFree(end);
    RowsChanged(first, last);
}

std::vector<int> LargeListBox::SelectedRows() const {
    std::vector<int> rows;
    if (!ready_) return rows;
    const GtkCalls& gtk = GtkCalls::Get();
    void* selection = gtk.getSelection(list_->m_treeview);
    const int count = Count();
    if (count > 0 && gtk.countSelectedRows(selection) == count) {
        // Every row (Ctrl+A): no path per row.
        rows.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
        return rows;
    }
    // GTK returns a new GList of new paths. Each path, and then the list, is freed here.
    void* list = gtk.getSelectedRows(selection, nullptr);
    for (auto* node = static_cast<ListNode*>(list); node != nullptr; node = node->next) {
        rows.push_back(RowOfPath(node->data));
        gtk.pathFree(node->data);
    }
    if (list != nullptr) gtk.listFree(list);
    // Sorted so callers get ascending rows whatever order GTK listed them in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LargeListBox::SetSelection(const std::vector<int>& rows) {
    if (!ready_) return;
    const GtkCalls& gtk = GtkCalls::Get();
    void* selection = gtk.getSelection(list_->m_treeview);
    // Clearing first makes the selection exactly these rows, not these rows added to an older
    // selection.
    gtk.unselectAll(selection);
    // Runs of adjacent rows in one call each.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        WithPath(rows[i], [&](void* from) {
            WithPath(rows[j], [&](void* to) { gtk.selectRange(selection, from, to); });
        });
        // Continues after the run just selected.
        i = j + 1;
    }
}

void LargeListBox::SelectAll() {
    if (!ready_) return;
    const GtkCalls& gtk = GtkCalls::Get();
    gtk.selectAll(gtk.getSelection(list_->m_treeview));
}

int LargeListBox::Cursor() const {
    if (!ready_) return -1;
    const GtkCalls& gtk = GtkCalls::Get();
    void* path = nullptr;
    // No column is wanted, so null is passed. The path comes back null when there is no cursor,
    // which gives -1.
    gtk.getCursor(list_->m_treeview, &path, nullptr);
    const int row = RowOfPath(path);
    if (path != nullptr) gtk.pathFree(path);
    return row;
}

void LargeListBox::SetCursor(int row) {
    // Rows outside the list are ignored.
    if (!ready_ || row < 0 || row >= Count()) return;
    const GtkCalls& gtk = GtkCalls::Get();
    WithPath(row, [&](void* path) {
        gtk.setCursor(list_->m_treeview, path, nullptr, 0);
        // use_align 0 makes GTK ignore both alignments and scroll only as far as needed to show
        // the row.
        gtk.scrollToCell(list_->m_treeview, path, nullptr, 0, 0.0f, 0.0f);
    });
}

}  // namespace tl::ui
