/*
 * Downloads episodes. DownloadEpisodeFile streams one URL into a ".part" file and renames it into
 * place, while EpisodeDownloader queues jobs and runs at most kMaxConcurrent of them on worker
 * threads. Enqueue and EnqueueBatch reset the batch counters, and StartQueuedDownloads moves jobs
 * from queue_ into active_ and starts RunWorker for each. A worker stores its failure cause in its
 * active_ entry and posts WMU_DOWNLOAD_DONE. The GUI thread's OnDownloadFinished then joins the
 * worker, counts the result, speaks once nothing is queued or running, and starts the next job.
 */
#include "podcasts/episode_downloader.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "net/url_encode.h"

namespace tl {

namespace {

namespace fs = std::filesystem;

// Maps errno values to the short causes that are spoken; any other value falls back to strerror's
// text.
std::string CauseOfErrno(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EACCES:
        case EPERM:
        case EROFS: return "the downloads folder cannot be written";
        case ENAMETOOLONG: return "the file name is too long";
        default: return std::strerror(err);
    }
}

// Codes not listed here fall back to http::ErrorText.
std::string CauseOfTransfer(const http::Response& r) {
    switch (r.errorCode) {
        case 18: return "the transfer was cut short";  // CURLE_PARTIAL_FILE
        case 56: return "the connection was lost";      // CURLE_RECV_ERROR
        case http::kTimedOut: return "the server stopped answering";
        case 6:                                         // CURLE_COULDNT_RESOLVE_HOST
        case http::kCouldNotConnect: return "the server could not be reached";
        case http::kUnsupportedProtocol: return "the address is not a web address";
        case http::kCancelled: return "the download was cancelled";
        default: return http::ErrorText(r.errorCode);
    }
}

// A file descriptor closed on scope exit unless released.
class FileHandle {
public:
    // Copying is deleted so that only one owner closes the descriptor.
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }
    // Closes now; the errno of a failed close, else 0.
    int Close() {
        // fd_ is set to -1 before closing, so the destructor does not close again even when close
        // fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop advances by n. EINTR is retried, and any
// other error is stored in err and returns false.
bool WriteAll(int fd, const char* data, size_t size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "name (n).ext" for a path "dir/name.ext".
std::string NumberedPath(const std::string& path, int n) {
    // Only a dot after the last slash counts as an extension: "dir/ep.mp3" with n=2 gives "dir/ep
    // (2).mp3", but "d.v2/ep" gives "d.v2/ep (2)".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t cut = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dot : path.size();
    return path.substr(0, cut) + " (" + std::to_string(n) + ")" + path.substr(cut);
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves the finished temporary file to `path`, or to a numbered name when
// something took `path` meanwhile; never replaces an existing file. The
// name used, or "" with `err` set.
std::string MoveIntoPlace(const std::string& temp, const std::string& path, int& err) {
    // n=1 tries the path itself, then "(2)" up to "(999)"; if all are taken, the result is EEXIST.
    for (int n = 1; n < 1000; ++n) {
        const std::string target = n == 1 ? path : NumberedPath(path, n);
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) {
            err = errno;
            return {};
        }
        // A file system without RENAME_NOREPLACE: test, then rename.
        if (Exists(target)) continue;
        if (::rename(temp.c_str(), target.c_str()) == 0) return target;
        err = errno;
        return {};
    }
    err = EEXIST;
    return {};
}

}  // namespace

// Fixed order of steps: check the URL, create the folders, open the temporary file, stream into
// it, then decide the outcome. Every failure path ends by removing the ".part" file.
DownloadResult DownloadEpisodeFile(const std::string& url, const std::string& path, const http::CancelFlag& cancel,
                                   const std::string& userName, const std::string& password) {
    DownloadResult result;
    if (!IsAbsoluteWebUrl(url)) {
        result.failure = "the episode's address is not a web address";
        return result;
    }
    const size_t slash = path.find_last_of('/');
    // slash > 0 skips creating a folder for a path directly under "/".
    if (slash != std::string::npos && slash > 0) {
        std::error_code ec;
        fs::create_directories(path.substr(0, slash), ec);
        if (ec) {
            result.failure = CauseOfErrno(ec.value());
            return result;
        }
    }
    const std::string temp = path + ".part";
    // O_TRUNC overwrites a ".part" left by an earlier attempt. O_NOFOLLOW makes the open fail when
    // that name is a symbolic link.
    FileHandle file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (file.Get() < 0) {
        result.failure = CauseOfErrno(errno);
        return result;
    }

    int writeErr = 0;
    bool removed = false;
    http::Request request;
    request.url = url;
    request.cancel = cancel;
    request.userName = userName;
    request.password = password;
    request.limits.totalTimeoutMs = 0;       // episodes may take long; the low-speed bound ends stalls
    request.limits.lowSpeedBytesPerSecond = 1;
    request.limits.lowSpeedSeconds = 60;
    request.limits.maxBodyBytes = 0;         // streamed to the file
    // Called for each received piece; returning false stops the transfer.
    request.onData = [&](std::string_view piece) {
        if (!WriteAll(file.Get(), piece.data(), piece.size(), writeErr)) return false;
        // Writing to a file whose name was removed (the folder deleted
        // meanwhile) succeeds but keeps nothing: stop at once.
        struct stat st {};
        if (::fstat(file.Get(), &st) == 0 && st.st_nlink == 0) {
            removed = true;
            return false;
        }
        return true;
    };
    const http::Response response = http::Get(request);

    // Local causes are checked first, because the callback's refusal also makes the response fail,
    // and the spoken cause should be the local one.
    if (removed) {
        result.failure = "the download folder was removed";
    } else if (writeErr != 0) {
        result.failure = CauseOfErrno(writeErr);
    } else if (!response.Ok()) {
        result.failure = CauseOfTransfer(response);
    } else if (response.httpStatus < 200 || response.httpStatus > 299) {
        // For example, a 404 gives "the server answered 404", and the error page already written
        // to ".part" is removed.
        result.failure = "the server answered " + std::to_string(response.httpStatus);
    } else if (response.bytesReceived == 0) {
        result.failure = "the server sent an empty file";
    } else if (::fdatasync(file.Get()) != 0 && errno != EINVAL) {
        result.failure = CauseOfErrno(errno);
    } else if (const int closeErr = file.Close(); closeErr != 0) {
        result.failure = CauseOfErrno(closeErr);
    } else {
        int moveErr = 0;
        result.savedPath = MoveIntoPlace(temp, path, moveErr);
        if (!result.savedPath.empty()) {
            result.ok = true;
            return result;
        }
        result.failure = CauseOfErrno(moveErr);
    }
    // Reached by every failure: the descriptor is closed if it is still open, then the partial
    // file is unlinked.
    if (file.Get() >= 0) (void)file.Close();
    ::unlink(temp.c_str());
    return result;
}

EpisodeDownloader& EpisodeDownloader::Instance() {
    // Created on first use; its destructor at program exit runs StopAll.
    static EpisodeDownloader downloader;
    return downloader;
}

EpisodeDownloader::~EpisodeDownloader() { StopAll(); }

// The caller holds lock_. A job is refused when its URL or target matches a queued or running job,
// or when its target already exists.
bool EpisodeDownloader::AcceptLocked(const DownloadJob& job) const {
    for (const DownloadJob& q : queue_)
        if (q.url == job.url || q.path == job.path) return false;
    for (const auto& [id, a] : active_)
        if (a.job.url == job.url || a.job.path == job.path) return false;
    return !Exists(job.path);
}

void EpisodeDownloader::Enqueue(const std::string& url, const std::string& path, const std::string& title,
                                const std::string& userName, const std::string& password) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The id stays 0 until the job is accepted, so a refused job uses no id.
        DownloadJob job{0, url, path, title, userName, password};
        if (!AcceptLocked(job)) return;
        job.id = nextId_++;
        queue_.push_back(std::move(job));
        // A single job starts a new batch of one. A job from an earlier batch that is still
        // running is counted into this batch when it finishes.
        batchTotal_ = 1;
        batchCompleted_ = 0;
        batchFailed_ = 0;
        lastFailure_.clear();
    }
    StartQueuedDownloads();
}

int EpisodeDownloader::EnqueueBatch(const std::vector<DownloadJob>& jobs) {
    int added = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The counters are reset even when no job is accepted; batchTotal_ then stays 0 and
        // nothing is announced.
        batchTotal_ = batchCompleted_ = batchFailed_ = 0;
        lastFailure_.clear();
        // Taking each job by value lets the id be set without touching the caller's vector.
        for (DownloadJob job : jobs) {
            if (!AcceptLocked(job)) continue;
            job.id = nextId_++;
            queue_.push_back(std::move(job));
            ++added;
        }
        batchTotal_ = added;
    }
    if (added > 0) StartQueuedDownloads();
    return added;
}

void EpisodeDownloader::StartQueuedDownloads() {
    std::vector<int> unstarted;
    {
        std::lock_guard<std::mutex> lock(lock_);
        while (static_cast<int>(active_.size()) < kMaxConcurrent && !queue_.empty()) {
            DownloadJob job = std::move(queue_.front());
            queue_.pop_front();
            const int id = job.id;
            // The entry is inserted before the thread starts, so the worker's lookup finds it.
            Active& a = active_[id];
            a.job = std::move(job);
            try {
                // The job and stop_ are passed by value; afterwards the worker touches its active_
                // entry only to store the failure cause.
                a.worker = std::thread(&EpisodeDownloader::RunWorker, this, id, a.job, stop_);
            } catch (const std::system_error&) {
                a.failure = "no worker thread could be started";
                unstarted.push_back(id);
            }
        }
    }
    // Posted after the lock is released.
    for (const int id : unstarted) PostToMain(WMU_DOWNLOAD_DONE, static_cast<uintptr_t>(id), 0);
}

void EpisodeDownloader::RunWorker(int id, DownloadJob job, http::CancelFlag cancel) {
    pthread_setname_np(pthread_self(), "download");
    DownloadResult result;
    try {
        result = DownloadEpisodeFile(job.url, job.path, cancel, job.userName, job.password);
    } catch (...) {  // a download never takes the program down
        result.failure = "out of memory";
        ::unlink((job.path + ".part").c_str());
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        // StopAll may have cleared the entry meanwhile.
        const auto it = active_.find(id);
        if (it != active_.end()) it->second.failure = result.failure;
    }
    // Posting is the worker's last act, so the join in OnDownloadFinished returns promptly.
    PostToMain(WMU_DOWNLOAD_DONE, static_cast<uintptr_t>(id), result.ok ? 1 : 0);
}

void EpisodeDownloader::OnDownloadFinished(int id, bool success) {
    std::thread worker;
    bool allDone = false;
    int total = 0, completed = 0, failed = 0;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto it = active_.find(id);
        // StopAll has already joined this worker.
        if (it == active_.end()) return;  // stopped meanwhile
        worker = std::move(it->second.worker);
        if (success) {
            ++batchCompleted_;
        } else {
            ++batchFailed_;
            if (!it->second.failure.empty()) lastFailure_ = it->second.failure;
        }
        active_.erase(it);
        allDone = queue_.empty() && active_.empty();
        total = batchTotal_;
        completed = batchCompleted_;
        failed = batchFailed_;
        failure = lastFailure_;
    }
    // The join happens outside the lock, because the worker takes lock_ before it posts.
    if (worker.joinable()) worker.join();  // it posted as its last act
    // A batch of three with one failure says "2 complete, 1 failed: the disk is full". A total of
    // 0, after StopAll or an empty batch, stays silent.
    if (allDone && total > 0) {
        const std::string cause = failure.empty() ? std::string() : ": " + failure;
        if (total == 1)
            Speak(success ? std::string("Download complete") : "Download failed" + cause, true);
        else if (failed > 0)
            Speak(std::to_string(completed) + " complete, " + std::to_string(failed) + " failed" + cause, true);
        else
            Speak(std::to_string(completed) + " downloads complete", true);
    }
    // This job's slot is now free for a queued job.
    StartQueuedDownloads();
}

bool EpisodeDownloader::PathPending(const std::string& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const DownloadJob& q : queue_)
        if (q.path == path) return true;
    for (const auto& [id, a] : active_)
        if (a.job.path == path) return true;
    return false;
}

int EpisodeDownloader::ActiveCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(active_.size());
}

int EpisodeDownloader::QueuedCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(queue_.size());
}

// The threads are moved out and active_ is cleared under the lock, so done messages that are still
// posted find nothing. stop_ is cancelled and then replaced, so jobs enqueued later run with a
// fresh flag.
void EpisodeDownloader::StopAll() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(lock_);
        queue_.clear();
        stop_.Cancel();
        for (auto& [id, a] : active_)
            if (a.worker.joinable()) workers.push_back(std::move(a.worker));
        active_.clear();
        stop_ = http::CancelFlag();
        batchTotal_ = batchCompleted_ = batchFailed_ = 0;
    }
    // The joins happen outside the lock, because each worker locks lock_ before posting.
    for (std::thread& t : workers) t.join();
}

void OnEpisodeDownloadFinished(uintptr_t id, bool success) {
    // The job id comes back from the message's wParam.
    EpisodeDownloader::Instance().OnDownloadFinished(static_cast<int>(id), success);
}

void StopEpisodeDownloads() { EpisodeDownloader::Instance().StopAll(); }

}  // namespace tl
