#pragma once
// Text handed to the toolkit. wxString::FromUTF8 gives an empty string for
// bytes that are not valid UTF-8 (a window title or menu item then goes
// blank, or the toolkit asserts), so such bytes are shown in their display
// form instead.

#include <string>

#include <wx/string.h>

#include "text/outside_text.h"

namespace tl::ui {

inline wxString ToWx(const std::string& s) {
    if (tl::text::IsValidUtf8(s)) return wxString::FromUTF8(s.data(), s.size());
    const std::string shown = tl::text::DisplayForm(s);
    return wxString::FromUTF8(shown.data(), shown.size());
}

}  // namespace tl::ui
