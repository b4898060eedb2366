#pragma once
// Unpacking a verified update archive and putting its files in place. Runs
// in a helper mode of the program itself, started by the generated
// update.sh after the player has ended:
//
//   tunelark --unpack-update ARCHIVE STAGING   unpack into a fresh folder
//   tunelark --install-update STAGING APPDIR   move the files into place
//
// Unpacking refuses the whole archive when any entry would land outside the
// folder (an absolute name, a ".." step, a link pointing out of it) or is a
// device, FIFO or socket; then the staging folder is removed. An update is
// all or nothing: the free space is measured before anything is written,
// every write must succeed in full (a full disk is a failure), and the
// unpacked files must have the sizes the archive gives. The files reach the
// program's folder by renames inside one file system; the files they
// replace are set aside in update_old (put back when a later rename fails)
// and removed once the new program has started. The user's settings file
// and database are never replaced.
// No toolkit; any thread (blocking file work).

#include <cstddef>
#include <string>
#include <string_view>

namespace tl::update {

// Where the replaced files wait until the new program has started.
inline constexpr char kPreviousFolderName[] = "update_old";

// Top-level names in the program's folder an update never replaces.
bool IsKeptName(std::string_view name);

// Empty text on success, else why it failed (for the user). Unpacking
// works inside the staging folder (the working folder changes while it
// runs), so call it from the helper process or a single-threaded caller.
struct UnpackOptions {
    bool checkFreeSpace = true;  // off only to try the write checks themselves
};
std::string UnpackUpdateArchive(const std::string& archivePath, const std::string& stagingDir,
                                const UnpackOptions& options = {});
std::string InstallStagedFiles(const std::string& stagingDir, const std::string& appDir);
// The new program has started: the set-aside files of the last update go.
std::string RemovePreviousVersion(const std::string& appDir);

// Bounds of an archive's listing: at most kMaxArchiveEntries entries (an
// update holds a few dozen files); names and links are checked one by one,
// with no nesting followed. The archive's size is bounded by its download.
inline constexpr size_t kMaxArchiveEntries = 10000;
inline constexpr char kTooManyEntriesText[] = "The update archive has too many entries.";

// The checks of unpacking on an archive in memory, without writing
// anything: empty text when every entry would be accepted, else why not.
std::string CheckUpdateArchiveListing(std::string_view archiveBytes);

// The helper modes: the exit status (0 success, 1 failure, reason on
// standard error) when argv names one, -1 otherwise.
int UpdateHelperMain(int argc, char** argv);

}  // namespace tl::update
