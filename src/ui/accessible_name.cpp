#include "ui/accessible_name.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace tl::ui {

namespace {

// Looked up in the toolkit libraries wx has already loaded.
template <class F>
F Gtk(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void SetAccessibleName(wxWindow* control, const char* name) {
    using GetAccessible = void* (*)(void*);
    using SetName = void (*)(void*, const char*);
    using GetChild = void* (*)(void*);
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    auto accessible = Gtk<GetAccessible>("gtk_widget_get_accessible");
    auto setName = Gtk<SetName>("atk_object_set_name");
    auto binChild = Gtk<GetChild>("gtk_bin_get_child");
    auto isA = Gtk<IsA>("g_type_check_instance_is_a");
    auto scrolled = Gtk<TypeOf>("gtk_scrolled_window_get_type");
    void* widget = control != nullptr ? control->GetHandle() : nullptr;
    if (!accessible || !setName || widget == nullptr) return;
    if (binChild && isA && scrolled && isA(widget, scrolled())) {
        if (void* child = binChild(widget)) {
            if (void* a = accessible(child)) setName(a, name);
        }
    }
    if (void* a = accessible(widget)) setName(a, name);
}

void MarkAsDialog(wxWindow* window) {
    using GetAccessible = void* (*)(void*);
    using RoleForName = int (*)(const char*);
    using SetRole = void (*)(void*, int);
    using SetName = void (*)(void*, const char*);
    auto accessible = Gtk<GetAccessible>("gtk_widget_get_accessible");
    auto roleForName = Gtk<RoleForName>("atk_role_for_name");
    auto setRole = Gtk<SetRole>("atk_object_set_role");
    auto setName = Gtk<SetName>("atk_object_set_name");
    if (!accessible || !roleForName || !setRole || !setName || window == nullptr || !window->GetHandle()) return;
    void* a = accessible(window->GetHandle());
    const int role = roleForName("dialog");
    if (a == nullptr || role <= 0) return;
    setRole(a, role);
    setName(a, window->GetLabel().utf8_str());
}

}  // namespace tl::ui
