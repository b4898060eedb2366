#pragma once
// Installing a downloaded, verified update: a generated shell script
// (update.sh in the program's folder) waits for the player to end, unpacks
// the archive into update_temp with the program's own helper mode
// (update_archive.h), moves the files over the program's folder, removes
// what it used, starts the program again and deletes itself. GUI thread
// except where stated.

#include <string>

namespace tl::update {

inline constexpr char kFileNotFoundText[] = "Update file not found. The download may have failed.";
inline constexpr char kScriptFailedText[] = "Failed to launch update script.";
inline constexpr char kInstallFailedText[] = "The update could not be installed. Tunelark was left as it was.";

// A word for sh: in single quotes, each ' written as '\''.
std::string ShellQuote(const std::string& text);

struct UpdateScriptPaths {
    std::string appDir;      // the program's folder
    std::string exeName;     // the program's file name in it
    std::string archive;     // the verified download
    std::string reportFile;  // where a failure's reason is left for the next start
    long waitForPid = 0;     // the player's process, waited for before files change (0: none)
};

// The script's text. Any thread.
std::string UpdateScriptText(const UpdateScriptPaths& paths);

// Where a failed install leaves its reason: beside the download.
std::string UpdateReportPath();

// The WMU_UPDATE_INSTALL handler: writes update.sh, starts it detached and
// closes the main window; tells the user when that cannot be done.
void InstallUpdate();

// Start-up: when the last install failed, tells the user why (after the
// message loop runs; the note is read on a worker and then removed).
void ReportFailedUpdate();

}  // namespace tl::update
