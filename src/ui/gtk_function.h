#pragma once
// GTK, ATK and GLib entry points, looked up in the toolkit libraries wx has
// already loaded, so the few calls the accessibility fixes make need no
// toolkit headers. Null when the symbol is not there. GUI thread only.

#include <dlfcn.h>

namespace tl::ui {

template <class F>
F GtkFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace tl::ui
