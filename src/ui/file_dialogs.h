#pragma once
// The Open and Save file dialogs, as every window shows them: patterns that
// match without regard to letter case, and a save that asks before the
// added default extension replaces a file. GUI thread only.

#include <string>
#include <vector>

#include "core/host.h"

class wxWindow;

namespace tl::ui {

// The chosen paths (one unless request.multiSelect); none on Cancel.
std::vector<std::string> RunOpenFileDialog(wxWindow* parent, const FileDialogRequest& request);

// The path to save to, the default extension added when the typed name has
// none; empty on Cancel.
std::string RunSaveFileDialog(wxWindow* parent, const FileDialogRequest& request);

}  // namespace tl::ui
