#pragma once
// Episode downloads: a process-wide queue that runs at most three
// transfers at a time, each on a worker thread of its own, and announces
// the outcome of the most recent button press when the last job ends.
//
// A transfer is written to "<target>.part" in the target folder and renamed
// to the target name only when it completed (HTTP 2xx, whole body, data on
// disk), never replacing a file that appeared meanwhile; any failure
// removes the partial file. Failures carry a short cause ("the disk is
// full") that the announcement names.
//
// Threads: the public operations are GUI thread only, except
// DownloadEpisodeFile (any thread, blocking). Workers report only by
// posting WMU_DOWNLOAD_DONE (wParam job id, lParam 1 success / 0 failure)
// to the main window, whose handler calls OnDownloadFinished. The lock
// guards every member and is never held while speaking or transferring.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"

namespace tl {

struct DownloadJob {
    int id = 0;
    std::string url;
    std::string path;   // full target path
    std::string title;
    std::string userName;  // the feed's login, when the audio lies on the feed's server
    std::string password;
};

struct DownloadResult {
    bool ok = false;
    std::string failure;    // the cause, e.g. "the disk is full"; empty on success
    std::string savedPath;  // the final name (a numbered one when the target appeared meanwhile)
};

// Blocking transfer of `url` to `path` as described above. `cancel` ends
// it early (a failure, the partial file removed).
// `userName` and `password` answer the server's Basic or Digest challenge.
DownloadResult DownloadEpisodeFile(const std::string& url, const std::string& path, const http::CancelFlag& cancel,
                                   const std::string& userName = {}, const std::string& password = {});

class EpisodeDownloader {
public:
    static EpisodeDownloader& Instance();
    ~EpisodeDownloader();

    // Queues one job unless a queued or running job has the same URL or the
    // same target, or the target exists on disk; then starts what may run.
    void Enqueue(const std::string& url, const std::string& path, const std::string& title,
                 const std::string& userName = {}, const std::string& password = {});
    // The same for several jobs (their ids are assigned here); the batch
    // counters then describe these jobs. Returns how many were queued.
    int EnqueueBatch(const std::vector<DownloadJob>& jobs);
    // Starts queued jobs while fewer than three run.
    void StartQueuedDownloads();
    // WMU_DOWNLOAD_DONE: counts the result, announces the end of the batch,
    // starts the next queued job.
    void OnDownloadFinished(int id, bool success);

    // True when a queued or running job writes to `path`.
    bool PathPending(const std::string& path) const;
    int ActiveCount() const;
    int QueuedCount() const;

    // End of the program (and tests): drops the queue, cancels the running
    // transfers and waits for their workers, which remove their partial
    // files. Later enqueues work again.
    void StopAll();

    static constexpr int kMaxConcurrent = 3;

private:
    EpisodeDownloader() = default;
    struct Active {
        DownloadJob job;
        std::thread worker;
        std::string failure;  // set by the worker before it posts
    };
    bool AcceptLocked(const DownloadJob& job) const;
    void RunWorker(int id, DownloadJob job, http::CancelFlag cancel);

    mutable std::mutex lock_;  // guards every member below
    std::deque<DownloadJob> queue_;
    std::map<int, Active> active_;
    int nextId_ = 1;
    int batchTotal_ = 0;
    int batchCompleted_ = 0;
    int batchFailed_ = 0;
    std::string lastFailure_;  // cause of the latest failure of the batch
    http::CancelFlag stop_;
};

// GUI thread: the main window's WMU_DOWNLOAD_DONE handler.
void OnEpisodeDownloadFinished(uintptr_t id, bool success);
// GUI thread, at the end of the program.
void StopEpisodeDownloads();

}  // namespace tl
