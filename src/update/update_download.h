#pragma once
// Downloading an accepted update: the release's archive goes to a private
// folder under the temporary folder while the progress dialog (995) shows
// how far it is; the file is kept only when its SHA-256 equals the digest
// the release feed gives for it. Then WMU_UPDATE_INSTALL asks the main
// window to install it (update_install.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/http_client.h"
#include "update/release_feed.h"

namespace tl::update {

inline constexpr int kUpdateProgressDialogId = 995;
inline constexpr int kUpdateProgressBarId = 996;
inline constexpr int kUpdateStatusTextId = 997;
inline constexpr char kUpdateProgressTitle[] = "Downloading Update";
inline constexpr char kPreparingText[] = "Preparing download...";

inline constexpr char kDownloadFailedText[] = "Failed to download update.";
inline constexpr char kNoDigestText[] =
    "This release does not publish a SHA-256 checksum for its Linux download, so the update cannot be "
    "verified. It will not be installed.";
inline constexpr char kDigestMismatchText[] =
    "The downloaded update does not match the SHA-256 checksum published with the release. The file was "
    "deleted and the update will not be installed.";

// The counts the worker writes and the dialog reads; shared by both.
struct UpdateProgress {
    std::atomic<uint64_t> totalBytes{0};       // Content-Length, 0 when unknown
    std::atomic<uint64_t> downloadedBytes{0};  // written so far
    std::atomic<bool> cancelled{false};        // the user asked to stop
};

// "Downloading: 1.5 MB / 3.0 MB (50%)"; percent is 0 when the total is
// unknown and never above 100.
int ProgressPercent(uint64_t downloaded, uint64_t total);
std::string ProgressText(uint64_t downloaded, uint64_t total);
// What is said of it: "Downloading update, 25 percent".
std::string SpokenProgress(uint64_t downloaded, uint64_t total);

// The most an update download may bring when the feed publishes no size.
inline constexpr uint64_t kUnpublishedSizeCap = 512ull << 20;

struct DownloadOptions {
    std::string caFile;            // empty: the system's store
    std::string expectedSha256;    // lower-case hex; empty: not checked here
    uint64_t maxBytes = kUnpublishedSizeCap;  // a larger body is refused (the asset's published size)
    http::CancelFlag cancel;       // the program is ending
};

struct DownloadOutcome {
    bool ok = false;
    bool cancelled = false;        // stopped by `progress` or the cancel flag
    bool digestMismatch = false;
    std::string error;             // why it failed, for the user
    std::string sha256;            // of the bytes written (lower-case hex)
};

// Worker side. Downloads an https URL (redirects followed, https only) to
// destinationPath, calling progress(downloaded, total) after every piece;
// progress returning false stops it. A body (announced or received) larger
// than maxBytes, or larger than the free space of the destination's file
// system, is refused before it fills the disk. On any failure, cancel or
// digest mismatch the partial file is deleted. Success needs at least one
// byte and, when expectedSha256 is given, equal digests. Blocks.
DownloadOutcome DownloadUpdateFile(const std::string& url, const std::string& destinationPath,
                                   const std::function<bool(uint64_t, uint64_t)>& progress,
                                   const DownloadOptions& options);

// The private folder downloads go to: $TMPDIR/tunelark-update-<uid>, made
// with mode 0700 and refused when it is a link or belongs to someone else
// (another user could otherwise swap the file between check and install).
// Empty when it cannot be had.
std::string UpdateDownloadDir();
// The same folder's path when it exists as such a private folder, without
// making it; empty otherwise.
std::string ExistingUpdateDownloadDir();

// "Tunelark-update.tar.gz" for a .tar.gz URL, else "Tunelark-update.zip".
std::string ArchiveFileName(const std::string& url);

// The dialog's side of a running download. GUI thread only.
class UpdateProgressView {
public:
    virtual ~UpdateProgressView() = default;
    virtual void ShowProgress(int percent, const std::string& text) = 0;
    // The worker has reported: the dialog closes.
    virtual void CloseProgress() = 0;
};

// The download in progress (at most one). GUI thread only.
class UpdateDownload {
public:
    explicit UpdateDownload(std::shared_ptr<UpdateProgress> progress) : progress_(std::move(progress)) {}
    // The dialog opens (shows the current state) and closes.
    void Attach(UpdateProgressView* view);
    void Detach();
    // The dialog's timer: shows the latest counts when they changed.
    void Refresh();
    // Cancel: the dialog stays open until the worker reports.
    void Cancel() { progress_->cancelled.store(true); }
    // Space in the dialog: "Downloading update, 40 percent" (or the
    // megabytes when the total is unknown, "Preparing download" before the
    // first byte).
    void SpeakProgress();
    bool Cancelled() const { return progress_->cancelled.load(); }
    bool HasView() const { return view_ != nullptr; }
    // The worker's report arrived: kept for the caller, the dialog closes.
    void Finish(DownloadOutcome outcome);
    bool Finished() const { return finished_; }
    const DownloadOutcome& Outcome() const { return outcome_; }

private:
    std::shared_ptr<UpdateProgress> progress_;
    UpdateProgressView* view_ = nullptr;
    std::string shownText_;
    int spokenQuarter_ = 0;  // the last quarter said (1..3), spoken as the download passes it
    bool finished_ = false;
    DownloadOutcome outcome_;
};

// The running download, null when none. GUI thread.
UpdateDownload* CurrentUpdateDownload();

// GUI thread: the user accepted `result`. Refuses a release without a
// SHA-256 for its archive; otherwise starts the download on a worker and
// shows the progress dialog (returns when it has closed; at once when the
// host shows no dialog). The outcome is reported on the GUI thread: success
// posts WMU_UPDATE_INSTALL, a failure (not a cancel) shows why.
void StartUpdateDownload(const UpdateCheckResult& result);

// The verified archive waiting for InstallUpdate; empty when none.
const std::string& DownloadedUpdatePath();

}  // namespace tl::update
