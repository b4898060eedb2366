#pragma once
// Installing a downloaded, verified update: a generated shell script
// (update.sh in the program's folder) waits for the player to end, unpacks
// the archive into update_temp with the program's own helper mode
// (update_archive.h), moves the files over the program's folder, removes
// what it used, starts the program again and deletes itself. When the
// player does not end, nothing is installed and no second player starts.
// A successful install leaves a note with the new version for the new
// program, which says "Updated to <version>" and removes the set-aside old
// files. GUI thread except where stated.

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
    std::string doneFile;    // where a success leaves the new version for the next start
    std::string newVersion;  // the release being installed
};

// The script's text. Any thread.
std::string UpdateScriptText(const UpdateScriptPaths& paths);

// Where a failed install leaves its reason, and a successful one the new
// version: beside the download.
std::string UpdateReportPath();
std::string UpdateDonePath();

inline constexpr char kInstallingText[] = "Installing update";
inline constexpr char kNotEndedText[] = "Tunelark did not end, so the update was not installed.";

// The version being installed, for the note the new program reads; set
// when the download is accepted. GUI thread.
void SetPendingUpdateVersion(const std::string& version);

// The WMU_UPDATE_INSTALL handler: writes update.sh, starts it detached,
// says "Installing update" and closes the main window a moment later (so
// the words are heard); tells the user when that cannot be done.
void InstallUpdate();

// Start-up: when the last install failed, tells the user why; when it
// succeeded, says "Updated to <version>" and removes the old files set
// aside by it (after the message loop runs; the notes are read on a worker
// and then removed).
void ReportFailedUpdate();

}  // namespace tl::update
