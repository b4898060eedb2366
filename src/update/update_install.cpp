/*
 * Builds and starts the install script for a downloaded update, and on the next start reads the
 * notes that script leaves behind. InstallUpdate gathers the program's folder, file name, archive,
 * note paths, pending version and its own process id into UpdateScriptPaths, writes
 * UpdateScriptText's result as update.sh with mode 0700, and starts it detached under /bin/sh. Two
 * chained AfterDelay waits then speak and close the main window, so the process the script waits
 * on can end. ReportFailedUpdate reads and deletes the report and done notes on a worker, then
 * reports them on the GUI thread. g_pendingVersion, set by SetPendingUpdateVersion, is the only
 * state shared between calls.
 */
#include "update/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/host.h"
#include "core/speech_queue.h"
#include "net/background.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "text/outside_text.h"
#include "update/release_feed.h"
#include "update/update_archive.h"
#include "update/update_check.h"
#include "update/update_download.h"

namespace tl::update {

namespace {

// The report note is read at most this far and then cut to one line of 500 characters, so a long
// error capture cannot swell the message box.
constexpr size_t kReportMaxBytes = 4096;
// How long the window stays after "Installing update", so it is heard.
constexpr unsigned kCloseDelayMs = 3000;

// How long the screen reader takes to read the window that got the focus.
constexpr unsigned kSettleMs = 2500;

// Empty unless SetPendingUpdateVersion ran; the script then writes an empty version, and
// ReportFailedUpdate falls back to BuildVersion when the note reads as empty.
std::string g_pendingVersion;  // GUI thread

// Waits on a worker (ending early when the program ends), then runs `then`
// on the GUI thread.
void AfterDelay(unsigned ms, std::function<void()> then) {
    // The wait runs on a worker in 50 ms steps so the GUI thread keeps running its message loop; a
    // cancel ends the loop within about one step, and ms of 0 waits not at all.
    RunInBackground<bool>(
        [ms]() {
            const http::CancelFlag* cancel = CurrentCancel();
            for (unsigned waited = 0; waited < ms && !(cancel && cancel->Cancelled()); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        },
        [then = std::move(then)](bool) { then(); });
}

// At most `maxBytes` of a note left by the last install, then removed.
std::string TakeNote(const std::string& path, size_t maxBytes) {
    std::string text;
    if (!paths::IsRegularFile(path)) return text;
    // An unopenable file reads nothing, and resizing to gcount drops the unread tail, so a 20-byte
    // note yields exactly 20 bytes; the file is unlinked either way, so each note is taken once.
    std::ifstream in(path, std::ios::binary);
    text.resize(maxBytes);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    ::unlink(path.c_str());
    return text;
}

// The folder holding the executable, or "." when its path has no slash.
std::string AppDir() {
    const std::string exePath = paths::ExecutablePath();
    const size_t slash = exePath.find_last_of('/');
    return slash == std::string::npos ? "." : exePath.substr(0, slash);
}

// Unlinking first and then opening with O_EXCL means the script is always a newly created file,
// never written through whatever was at the path; a failed write removes the partial file so half
// a script is never started, and close's result is checked as well.
bool WriteExecutable(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());  // a fresh file, never through an old link
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += size_t(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

// Inside single quotes sh takes every character literally, so only a quote needs breaking out:
// it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string UpdateScriptText(const UpdateScriptPaths& p) {
    const std::string exe = ShellQuote(paths::Join(p.appDir, p.exeName));
    const std::string appDir = ShellQuote(p.appDir);
    const std::string staging = ShellQuote(paths::Join(p.appDir, "update_temp"));
    const std::string archive = ShellQuote(p.archive);
    const std::string report = ShellQuote(p.reportFile);
    // Without a done note the version line goes to /dev/null.
    const std::string done = ShellQuote(p.doneFile.empty() ? std::string("/dev/null") : p.doneFile);
    std::ostringstream s;
    s << "#!/bin/sh\n";
    s << "echo 'Updating Tunelark...'\n";
    // The player must have ended before its files change (and before it is
    // started again, or the new start would hand over to the old one).
    s << "sleep 2\n";
    if (p.waitForPid > 0) {
        // Polls whether the process still exists up to 280 times at 0.1 s, about 28 s after the
        // first 2 s sleep.
        s << "n=0; while kill -0 " << p.waitForPid << " 2>/dev/null && [ $n -lt 280 ]; do sleep 0.1; n=$((n+1)); done\n";
        // A player still running after the wait leaves kNotEndedText as the report, removes the
        // archive and the script itself, and exits before unpacking or restarting anything.
        s << "if kill -0 " << p.waitForPid << " 2>/dev/null; then echo " << ShellQuote(kNotEndedText) << " >" << report
          << "; rm -f -- " << archive << " \"$0\"; exit 1; fi\n";
    }
    s << "rm -f -- " << done << "\n";
    // The unpack step truncates the report and the install step appends to it; only when both
    // succeed is the report removed and the new version written, so a report present at the next
    // start means the install failed.
    s << "if " << exe << " --unpack-update " << archive << " " << staging << " 2>" << report << " && " << exe
      << " --install-update " << staging << " " << appDir << " 2>>" << report << "; then rm -f -- " << report
      << "; printf '%s\\n' " << ShellQuote(p.newVersion) << " >" << done << "; fi\n";
    // Staging and archive are removed whether or not the install succeeded.
    s << "rm -rf -- " << staging << "\n";
    s << "rm -f -- " << archive << "\n";
    // The program is started again either way, in the background from its folder with no terminal
    // streams, so it can read the notes left above.
    s << "cd " << appDir << " && " << exe << " </dev/null >/dev/null 2>&1 &\n";
    s << "rm -f -- \"$0\"\n";
    return s.str();
}

// Empty when the private download folder cannot be had; InstallUpdate then sends the report to
// /dev/null.
std::string UpdateReportPath() {
    const std::string dir = UpdateDownloadDir();
    return dir.empty() ? std::string() : paths::Join(dir, "update-report.txt");
}

std::string UpdateDonePath() {
    const std::string dir = UpdateDownloadDir();
    return dir.empty() ? std::string() : paths::Join(dir, "update-done.txt");
}

void SetPendingUpdateVersion(const std::string& version) { g_pendingVersion = version; }

void InstallUpdate() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const std::string& archive = DownloadedUpdatePath();
    if (archive.empty() || !paths::IsRegularFile(archive)) {
        EndPendingUpdate();
        host->MessageBox(kFileNotFoundText, "Update Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string exePath = paths::ExecutablePath();
    const size_t slash = exePath.find_last_of('/');
    UpdateScriptPaths p;
    p.appDir = AppDir();
    p.exeName = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    p.archive = archive;
    p.reportFile = UpdateReportPath();
    if (p.reportFile.empty()) p.reportFile = "/dev/null";
    p.doneFile = UpdateDonePath();
    p.newVersion = g_pendingVersion;
    // The script waits for this process, which ends once the window is closed below.
    p.waitForPid = long(::getpid());
    const std::string script = paths::Join(p.appDir, "update.sh");
    std::string failure;
    // The checks run in order and the first failure's reason is shown; StartDetached is read as
    // returning an empty string when the script started.
    if (::access(p.appDir.c_str(), W_OK) != 0)
        failure = "The program's folder " + p.appDir + " cannot be written to.";
    else if (!WriteExecutable(script, UpdateScriptText(p)))
        failure = "Could not write " + script + ".";
    else
        failure = process::StartDetached("/bin/sh", {script});
    if (!failure.empty()) {
        EndPendingUpdate();
        host->MessageBox(std::string(kScriptFailedText) + "\n\n" + text::OneLine(failure, 300), "Update Error",
                         MB_OK | MB_ICONERROR);
        return;
    }
    // Said once the focus has settled on the main window again (the screen
    // reader reads it first), then the window closes when it has been heard.
    AfterDelay(kSettleMs, []() {
        Speak(kInstallingText, true);
        AfterDelay(kCloseDelayMs, []() {
            if (WindowHost* h = Host()) h->Close();
        });
    });
}

void ReportFailedUpdate() {
    struct Notes {
        std::string failure;
        std::string updatedTo;
    };
    RunInBackground<Notes>(
        []() {
            Notes notes;
            // Said after the screen reader has read the new window.
            const http::CancelFlag* cancel = CurrentCancel();
            for (unsigned waited = 0; waited < kSettleMs && !(cancel && cancel->Cancelled()); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Only an existing private folder is used; it is not created here, and without it
            // nothing is reported.
            const std::string dir = ExistingUpdateDownloadDir();
            if (dir.empty()) return notes;
            notes.failure = text::OneLine(TakeNote(paths::Join(dir, "update-report.txt"), kReportMaxBytes), 500);
            const std::string done = paths::Join(dir, "update-done.txt");
            // The done note exists only after a successful install, and only then are the
            // set-aside old files removed.
            if (paths::IsRegularFile(done)) {
                notes.updatedTo = text::OneLine(TakeNote(done, 200), 100);
                if (notes.updatedTo.empty()) notes.updatedTo = BuildVersion();
                // This program runs: the files it replaced are no longer needed.
                (void)RemovePreviousVersion(AppDir());
            }
            return notes;
        },
        [](Notes notes) {
            WindowHost* host = Host();
            if (host == nullptr) return;
            if (!notes.updatedTo.empty()) Speak("Updated to " + notes.updatedTo, true);
            if (!notes.failure.empty())
                host->MessageBox(std::string(kInstallFailedText) + "\n\n" + notes.failure, "Update Error",
                                 MB_OK | MB_ICONERROR);
        });
}

}  // namespace tl::update
