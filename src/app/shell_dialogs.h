#pragma once
// The small dialogs the shell owns: Jump to Time (660), Open File, Open URL
// (650) and the Tag window (910). They run through Host(); GUI thread only.

#include <string>
#include <vector>

#include "core/host.h"

namespace tl {

constexpr int kOpenUrlDialogId = 650;
constexpr int kJumpToTimeDialogId = 660;
constexpr int kTagDialogId = 910;
constexpr size_t kJumpTextMax = 63;    // characters read from the edit
constexpr size_t kUrlTextMax = 2047;

// Jump to Time text to seconds: "h:m:s", else "m:s", else a number of
// seconds (with a fraction); -1 when it is none of these or not finite.
double ParseJumpTime(const std::string& text);

// The text begins with "http://" or "https://", in any letter case.
bool StartsWithHttpScheme(const std::string& text);

// Filters of the Open File dialog, the first selected.
const std::vector<FileFilter>& OpenFileFilters();

// The playlist and entry to play for the paths the Open File dialog gave
// (in its order). Empty list when nothing is left to play.
struct OpenedFiles {
    std::vector<std::string> entries;
    int index = 0;
};
OpenedFiles BuildOpenedFiles(const std::vector<std::string>& paths, bool loadFolder);

// What a save dialog's choice stands for: the default extension (without
// its dot) is added when the typed name has none, and then `askReplace` is
// set when that name is an existing file, since the dialog asked about the
// name as typed only.
struct SaveTarget {
    std::string path;
    bool askReplace = false;
};
SaveTarget SaveTargetFor(const std::string& chosen, const std::string& defaultExt);

// The question asked before a save replaces a file: "<name> already
// exists.\nDo you want to replace it?", caption "Confirm Save As".
std::string ReplaceQuestion(const std::string& path);
constexpr const char* kConfirmSaveCaption = "Confirm Save As";

// A file-dialog pattern that matches without regard to case, as Windows
// does: "*.mp3" -> "*.[mM][pP]3". Patterns are ";"-separated.
std::string CaseFreePatterns(const std::string& patterns);

void JumpToTimeCommand();      // 217
void OpenFileCommand();        // 101
void OpenUrlCommand();         // 104
void ShowTagCommand(int id);   // 270..279

}  // namespace tl
