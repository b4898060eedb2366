#include "ui/file_dialogs.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include "app/shell_dialogs.h"
#include "settings/settings.h"
#include "ui/wx_text.h"

namespace tl::ui {

namespace {

std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// "*.*" means every file, as on Windows; GTK's glob would want a dot in
// the name ("README" would be missing).
std::string AllFilesAsStar(const std::string& patterns) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(';', start);
        const std::string one = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!out.empty() || start > 0) out += ';';
        out += one == "*.*" ? "*" : one;
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// GTK matches filter patterns with regard to case; "UPPER.MP3" is an MP3 too.
wxString Wildcard(const std::vector<FileFilter>& filters) {
    wxString w;
    for (const FileFilter& f : filters) {
        if (!w.empty()) w += "|";
        w += ToWx(f.name) + "|" + ToWx(CaseFreePatterns(AllFilesAsStar(f.patterns)));
    }
    return w;
}

// The folder an Open dialog last chose from, in this run.
wxString& LastOpenFolder() {
    static wxString folder;
    return folder;
}

// Where an Open dialog without a folder of its own starts: the folder last
// chosen from, else the folder of the most recent file, else the music
// folder, else home. Never the program's own folder (the working folder).
wxString OpenFolder(const std::string& asked) {
    if (!asked.empty()) return ToWx(asked);
    if (!LastOpenFolder().empty() && wxDirExists(LastOpenFolder())) return LastOpenFolder();
    for (const std::string& recent : TheSettings().recentFiles) {
        if (recent.find("://") != std::string::npos) continue;
        const wxString folder = wxFileName(ToWx(recent)).GetPath();
        if (!folder.empty() && wxDirExists(folder)) return folder;
    }
    const wxString music = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Music);
    if (!music.empty() && wxDirExists(music)) return music;
    return wxGetHomeDir();
}

}  // namespace

std::vector<std::string> RunOpenFileDialog(wxWindow* parent, const FileDialogRequest& request) {
    long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    if (request.multiSelect) style |= wxFD_MULTIPLE;
    wxFileDialog dlg(parent, ToWx(request.title), OpenFolder(request.initialDir), "", Wildcard(request.filters), style);
    dlg.SetFilterIndex(request.filterIndex);
    std::vector<std::string> out;
    if (dlg.ShowModal() != wxID_OK) return out;
    LastOpenFolder() = dlg.GetDirectory();
    wxArrayString paths;
    dlg.GetPaths(paths);
    for (const wxString& p : paths) out.push_back(U(p));
    return out;
}

std::string RunSaveFileDialog(wxWindow* parent, const FileDialogRequest& request) {
    wxString folder = ToWx(request.initialDir), name = ToWx(request.defaultName);
    int filter = request.filterIndex;
    for (;;) {
        wxFileDialog dlg(parent, ToWx(request.title), folder, name, Wildcard(request.filters),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        dlg.SetFilterIndex(filter);
        if (dlg.ShowModal() != wxID_OK) return {};
        // The dialog asked about the name as typed; with the extension added
        // it may name another existing file.
        const SaveTarget target = SaveTargetFor(U(dlg.GetPath()), request.defaultExt);
        if (!target.askReplace) return target.path;
        wxMessageDialog box(parent != nullptr && parent->IsShown() ? parent : nullptr,
                            ToWx(ReplaceQuestion(target.path)), kConfirmSaveCaption, wxYES_NO | wxICON_WARNING);
        if (box.ShowModal() == wxID_YES) return target.path;
        folder = dlg.GetDirectory();  // "No": choose again
        name = ToWx(target.path.substr(target.path.find_last_of('/') + 1));
        filter = dlg.GetFilterIndex();
    }
}

}  // namespace tl::ui
