/*
 * Downloads a release archive into a private per-user temporary folder, hashes it with SHA-256 as
 * it arrives, and reports on the GUI thread how it ended. StartUpdateDownload picks the URL and
 * makes the folder. It creates an UpdateDownload sharing an UpdateProgress with the worker, runs
 * DownloadUpdateFile there, and then opens the progress dialog modally. The worker's callback
 * stores byte counts in the shared progress, and Refresh on the GUI thread turns them into dialog
 * text and spoken quarters. Report runs after the dialog closes when a view was attached at the
 * finish, and from the completion callback when none was. A success keeps the path and posts
 * WMU_UPDATE_INSTALL; anything else ends the pending update.
 */
#include "update/update_download.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "net/background.h"
#include "platform/paths/paths.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace tl::update {

namespace {

// GUI thread only.
std::unique_ptr<UpdateDownload> g_download;
// Set only by a successful Report and cleared when a new download starts; DownloadedUpdatePath
// hands it out.
std::string g_downloadedPath;

// Owns one descriptor. O_NOFOLLOW refuses a symbolic link in place of the file, O_TRUNC drops
// earlier contents, and mode 0600 keeps the file to its owner.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // False with errno set when not every byte could be written.
    bool Write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            // An interrupted write is retried. A zero-byte write counts as failure so the loop
            // cannot spin; errno may be untouched then, which is why the caller falls back to EIO.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    // Flushes to the disk and closes; false with errno set on failure.
    bool Close() {
        // fsync comes before close so that a full disk or an I/O error shows up here and not
        // later. When fsync fails, its errno is kept over any errno from close.
        const bool synced = ::fsync(fd_) == 0;
        const int saved = errno;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced) errno = saved;
        return synced && closed;
    }

private:
    int fd_;
};

// Lowercase hex, high half of each byte first: 0xA5 becomes "a5". The digest is compared as text,
// so the expected digest must be lowercase too.
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string TransferErrorText(const http::Response& response) {
    if (response.errorCode == http::kUnsupportedProtocol) return "The download address does not use https.";
    if (response.errorCode == http::kTooManyRedirects) return "The download was redirected too many times.";
    return response.errorText;
}

// Free bytes for an unprivileged writer in the folder holding `path`;
// false when unknown.
bool FreeBytes(const std::string& path, uint64_t& bytes) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return false;
    // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000 bytes.
    bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return true;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    // 1,048,576 bytes per MB, so 5,242,880 bytes read "5.0 MB".
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576.0);
    return text;
}

std::string NoRoomText(const std::string& folder, uint64_t needed, uint64_t free) {
    return "There is not enough free space in " + folder + " for the update: it needs " + Megabytes(needed) +
           ", and " + Megabytes(free) + " are free.";
}

std::string TooLargeText(uint64_t limit) {
    return "The download is larger than the release says (" + std::to_string(limit) + " bytes). It was stopped.";
}

// GUI thread, once the dialog is gone: the user learns how it ended.
void Report(const DownloadOutcome& outcome, const std::string& path) {
    WindowHost* host = Host();
    if (outcome.ok) {
        // The success path does not need the window: it keeps the path and posts the install
        // message.
        g_downloadedPath = path;
        PostToMain(WMU_UPDATE_INSTALL);
        return;
    }
    EndPendingUpdate();
    // A cancel ends the pending update without a message.
    if (outcome.cancelled || host == nullptr) return;
    if (outcome.digestMismatch) {
        host->MessageBox(kDigestMismatchText, "Update Error", MB_OK | MB_ICONERROR);
        return;
    }
    std::string text = kDownloadFailedText;
    if (!outcome.error.empty()) text += "\n\n" + outcome.error;
    host->MessageBox(text, "Error", MB_OK | MB_ICONERROR);
}

}  // namespace

int ProgressPercent(uint64_t downloaded, uint64_t total) {
    if (total == 0) return 0;
    // Capped at 100, and 0 when the length is unknown: 300 of 1200 gives 25.
    const uint64_t percent = downloaded >= total ? 100 : downloaded * 100 / total;
    return int(percent);
}

std::string SpokenProgress(uint64_t downloaded, uint64_t total) {
    // With no bytes and no length, "Preparing download". With a length still unknown, the
    // megabytes so far are spoken in place of a percentage.
    if (downloaded == 0 && total == 0) return "Preparing download";
    if (total == 0) return "Downloading update, " + Megabytes(downloaded);
    return "Downloading update, " + std::to_string(ProgressPercent(downloaded, total)) + " percent";
}

std::string ProgressText(uint64_t downloaded, uint64_t total) {
    char text[128];
    std::snprintf(text, sizeof text, "Downloading: %.1f MB / %.1f MB (%d%%)", double(downloaded) / 1048576.0,
                  double(total) / 1048576.0, ProgressPercent(downloaded, total));
    return text;
}

DownloadOutcome DownloadUpdateFile(const std::string& url, const std::string& destinationPath,
                                   const std::function<bool(uint64_t, uint64_t)>& progress,
                                   const DownloadOptions& options) {
    DownloadOutcome outcome;
    // sodium_init returns a negative number only on failure; 0 and 1 both mean ready.
    if (sodium_init() < 0) {
        outcome.error = "The checksum library could not start.";
        return outcome;
    }
    OutputFile file(destinationPath);
    if (!file.IsOpen()) {
        outcome.error = "Could not create " + destinationPath + ": " + std::strerror(errno);
        return outcome;
    }
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    uint64_t written = 0, total = 0;
    bool stoppedByUser = false;
    int writeErrno = 0;
    std::string refusal;  // a body too large for the limit or the disk
    const size_t slash = destinationPath.find_last_of('/');
    // The folder that must hold the file. "/tmp/d/a.zip" gives "/tmp/d", "/a.zip" gives "/" (a
    // slash at 0 keeps one character), and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? "." : destinationPath.substr(0, slash == 0 ? 1 : slash);
    // The room the whole body needs, known now or from the announced length.
    auto fits = [&](uint64_t bytes) {
        if (options.maxBytes > 0 && bytes > options.maxBytes) {
            refusal = TooLargeText(options.maxBytes);
            return false;
        }
        uint64_t free = 0;
        // Only the part not yet written must still fit. With 10 MB needed, 4 MB written and 5 MB
        // free, 5 < 6 refuses it, and the text names 9 MB free (free plus written). When the free
        // space cannot be read, the body passes.
        if (bytes > written && FreeBytes(folder, free) && free < bytes - written) {
            refusal = NoRoomText(folder, bytes, free + written);
            return false;
        }
        return true;
    };
    // Before any request, the published size is checked against the disk, except when maxBytes
    // equals kUnpublishedSizeCap. The file just created is removed on refusal.
    if (options.maxBytes > 0 && options.maxBytes != kUnpublishedSizeCap && !fits(options.maxBytes)) {
        ::unlink(destinationPath.c_str());
        outcome.error = refusal;
        return outcome;
    }

    http::Request request;
    request.url = url;
    request.httpsOnly = true;
    request.caFile = options.caFile;
    request.cancel = options.cancel;
    request.limits.totalTimeoutMs = 0;  // large files on slow lines; the low-speed limit still applies
    request.limits.maxBodyBytes = 0;
    bool totalChecked = false;
    // Keeps the announced length for the progress text and checks only the first non-zero one with
    // fits. Its false answer is passed back to the transfer.
    request.onProgress = [&](uint64_t, uint64_t expected) {
        total = expected;
        if (expected > 0 && !totalChecked) {
            totalChecked = true;
            return fits(expected);
        }
        return true;
    };
    request.onData = [&](std::string_view piece) {
        // Checked before writing, so no more than maxBytes bytes reach the disk. With maxBytes
        // 1000, 900 written and a 200-byte piece, the piece is refused.
        if (options.maxBytes > 0 && written + piece.size() > options.maxBytes) {
            refusal = TooLargeText(options.maxBytes);
            return false;
        }
        if (!file.Write(piece.data(), piece.size())) {
            writeErrno = errno ? errno : EIO;
            return false;
        }
        // Hashed only after a full write, so the digest covers exactly the bytes on disk.
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        written += piece.size();
        if (progress && !progress(written, total)) {
            stoppedByUser = true;
            return false;
        }
        return true;
    };
    const http::Response response = http::Get(request);

    bool ok = response.Ok();
    // The order matters. A refusal or write error is set by these callbacks, and stopping the
    // transfer also makes the response fail, so these come first and give their own text rather
    // than the transfer error. A user stop comes next. HTTP status and an empty body are checked
    // only for a transfer that succeeded.
    if (!refusal.empty()) {
        ok = false;
        outcome.error = refusal;
    } else if (writeErrno != 0) {
        outcome.error = "Could not write the update file: " + std::string(std::strerror(writeErrno));
    } else if (stoppedByUser || options.cancel.Cancelled()) {
        outcome.cancelled = true;
    } else if (!ok) {
        outcome.error = TransferErrorText(response);
    } else if (response.httpStatus < 200 || response.httpStatus > 299) {
        ok = false;
        outcome.error = "The server answered with status " + std::to_string(response.httpStatus) + ".";
    } else if (written == 0) {
        ok = false;
        outcome.error = "The server sent an empty file.";
    }
    // The write-error and cancel branches leave ok as it was, so they are folded in here.
    ok = ok && writeErrno == 0 && !outcome.cancelled;
    // Closed and synced only on success; otherwise the destructor closes the descriptor and the
    // file is removed below.
    if (ok && !file.Close()) {
        ok = false;
        outcome.error = "Could not write the update file: " + std::string(std::strerror(errno));
    }
    if (ok) {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&hash, digest);
        outcome.sha256 = Hex(digest, sizeof digest);
        // An empty expected digest skips the comparison, though StartUpdateDownload never starts a
        // download without one.
        if (!options.expectedSha256.empty() && outcome.sha256 != options.expectedSha256) {
            ok = false;
            outcome.digestMismatch = true;
            outcome.error = kDigestMismatchText;
        }
    }
    // Every failure, cancel or mismatch removes the partial file, so DownloadedUpdatePath never
    // points to it.
    if (!ok) ::unlink(destinationPath.c_str());
    outcome.ok = ok;
    return outcome;
}

namespace {
std::string DownloadDirPath() {
    // One folder per user, named by the numeric user id.
    return paths::Join(paths::TempDir(), "tunelark-update-" + std::to_string(::getuid()));
}
}  // namespace

std::string ExistingUpdateDownloadDir() {
    const std::string dir = DownloadDirPath();
    struct stat st;
    // lstat does not follow a link. The folder is used only when it is a real directory owned by
    // this user, with no group or other permission bits.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string UpdateDownloadDir() {
    const std::string dir = DownloadDirPath();
    // An existing folder is accepted and then checked. One owned by this user with loose
    // permissions is tightened to 0700 rather than refused.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

std::string ArchiveFileName(const std::string& url) {
    // The query and fragment are cut off and case is ignored. "a/b.TAR.GZ?x=1" gets the .tar.gz
    // name; any other ending gets the .zip name.
    std::string path = url.substr(0, url.find_first_of("?#"));
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view ending = ".tar.gz";
    const bool tarGz = path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
    return tarGz ? "Tunelark-update.tar.gz" : "Tunelark-update.zip";
}

void UpdateDownload::Attach(UpdateProgressView* view) {
    view_ = view;
    // Cleared so the next Refresh shows its text even when it matches what an earlier view
    // displayed.
    shownText_.clear();
    if (view_ != nullptr) view_->ShowProgress(0, kPreparingText);
}

void UpdateDownload::Detach() { view_ = nullptr; }

void UpdateDownload::SpeakProgress() {
    Speak(SpokenProgress(progress_->downloadedBytes.load(), progress_->totalBytes.load()), true);
}

void UpdateDownload::Refresh() {
    const uint64_t done = progress_->downloadedBytes.load(), total = progress_->totalBytes.load();
    // Each quarter passed is said once ("Downloading update, 25 percent").
    const int quarter = std::min(ProgressPercent(done, total) / 25, 3);
    if (quarter > spokenQuarter_ && !progress_->cancelled.load()) {
        spokenQuarter_ = quarter;
        Speak(SpokenProgress(done, total), true);
    }
    if (view_ == nullptr) return;
    if (done == 0 && total == 0) return;  // nothing arrived yet: "Preparing download..." stays
    std::string text = ProgressText(done, total);
    // The view is touched only when the text has changed.
    if (text == shownText_) return;
    shownText_ = text;
    view_->ShowProgress(ProgressPercent(done, total), text);
}

void UpdateDownload::Finish(DownloadOutcome outcome) {
    finished_ = true;
    outcome_ = std::move(outcome);
    if (view_ != nullptr) view_->CloseProgress();
}

UpdateDownload* CurrentUpdateDownload() { return g_download.get(); }

const std::string& DownloadedUpdatePath() { return g_downloadedPath; }

void StartUpdateDownload(const UpdateCheckResult& result) {
    WindowHost* host = Host();
    // A second request while a download exists does nothing.
    if (host == nullptr || g_download) return;
    // Linux releases carry no installer: the archive is the download.
    const std::string url = !result.zipUrl.empty() ? result.zipUrl : result.installerUrl;
    if (url.empty()) {
        EndPendingUpdate();
        host->MessageBox(kDownloadFailedText, "Error", MB_OK | MB_ICONERROR);
        return;
    }
    // Without a published digest the archive is not downloaded at all.
    if (result.zipDigest.empty()) {
        EndPendingUpdate();
        host->MessageBox(kNoDigestText, "Update Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string dir = UpdateDownloadDir();
    if (dir.empty()) {
        EndPendingUpdate();
        host->MessageBox(std::string(kDownloadFailedText) + "\n\nThe temporary folder " + paths::TempDir() +
                             " cannot hold a private download folder.",
                         "Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string path = paths::Join(dir, ArchiveFileName(url));
    g_downloadedPath.clear();

    auto progress = std::make_shared<UpdateProgress>();
    g_download = std::make_unique<UpdateDownload>(progress);
    DownloadOptions options;
    options.caFile = UpdateConfigFromSettings().caFile;
    options.expectedSha256 = result.zipDigest;
    // A published size becomes the limit; otherwise maxBytes keeps its default.
    if (result.zipSize > 0) options.maxBytes = result.zipSize;
    SetPendingUpdateVersion(result.latestVersion);
    RunInBackground<DownloadOutcome>(
        [url, path, progress, options]() mutable {
            // The lambda's own copy of the options takes the job's cancel flag on the worker.
            if (const http::CancelFlag* cancel = CurrentCancel()) options.cancel = *cancel;
            return DownloadUpdateFile(
                url, path,
                [progress](uint64_t done, uint64_t total) {
                    progress->totalBytes.store(total);
                    progress->downloadedBytes.store(done);
                    return !progress->cancelled.load();
                },
                options);
        },
        [path](DownloadOutcome outcome) {
            // Nothing is left to do once the download record has gone.
            if (!g_download) return;
            // With the dialog open, the caller below reports once its modal
            // loop has ended (the install closes the main window).
            const bool dialogOpen = g_download->HasView();
            g_download->Finish(std::move(outcome));
            if (dialogOpen) return;
            const DownloadOutcome done = g_download->Outcome();
            g_download.reset();
            Report(done, path);
        });

    host->ShowDialog(kUpdateProgressDialogId);  // returns when the dialog has closed
    // If the worker has not finished yet, no report is made here; its completion callback reports
    // later, once no view is attached.
    if (g_download && g_download->Finished()) {
        const DownloadOutcome done = g_download->Outcome();
        g_download.reset();
        Report(done, path);
    }
}

}  // namespace tl::update
