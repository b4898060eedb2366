/*
 * Runs network stream opens on a worker thread and hands each result back to the GUI thread by
 * ticket. StartUrlOpenJob makes a job, stores it in TheJobs().current and starts RunOpeners on it.
 * The worker fills in the stream and the code, sets `done` with release order, then posts
 * WMU_URL_OPENED with the ticket. TakeUrlOpenResult accepts only the current job's ticket, and
 * only once `done` is seen. Cancelled jobs move to `stale` with `cancel` set; ReapStale joins the
 * finished ones and frees their streams, and JoinUrlOpenJobs waits for all of them.
 */
#include "audio/engine/url_open.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/host.h"
#include "core/messages.h"
#include "platform/audio/decode/url_open_limits.h"

namespace tl {

namespace {

struct UrlOpenJob {
    uint64_t ticket = 0;
    std::string url;
    // Set by the GUI thread and checked by the worker between attempts; it is also handed to the
    // open limits.
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    HSTREAM stream = 0;  // written by the worker before `done`
    int code = BASS_OK;
    std::thread worker;
};

// GUI thread only.
struct Jobs {
    // Pre-incremented, so the first ticket is 1.
    uint64_t lastTicket = 0;
    std::unique_ptr<UrlOpenJob> current;
    std::vector<std::unique_ptr<UrlOpenJob>> stale;  // cancelled, worker maybe still running
};

Jobs& TheJobs() {
    static Jobs jobs;
    return jobs;
}

// Worker thread: tries the openers until one gives a stream, the time-out
// passes or the open is cancelled, then posts the ticket.
void RunOpeners(UrlOpenJob* job) {
    pthread_setname_np(pthread_self(), "urlopen");
    using Clock = std::chrono::steady_clock;
    // One deadline covers every attempt, so up to four openers share a single
    // BASS_CONFIG_NET_TIMEOUT.
    const auto deadline = Clock::now() + std::chrono::milliseconds(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT));
    audio::ScopedUrlOpenLimits limits(&job->cancel, deadline);
    using Opener = HSTREAM (*)(const char*, DWORD, DWORD, void*, void*);
    const Opener openers[] = {&BASS_AAC_StreamCreateURL, &BASS_StreamCreateURL};
    const DWORD baseFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_STATUS;
    HSTREAM stream = 0;
    int code = BASS_OK;
    // The first pass runs without BASS_STREAM_BLOCK and the second with it, and each pass tries
    // the AAC opener before the general one.
    for (const DWORD extra : {DWORD{0}, BASS_STREAM_BLOCK}) {
        for (const Opener open : openers) {
            stream = open(job->url.c_str(), 0, baseFlags | extra, nullptr, nullptr);
            if (stream != 0) break;
            code = BASS_ErrorGetCode();
            // A server that did not answer in time will not answer the next
            // attempt either, and the time-out is spent.
            if (code == BASS_ERROR_TIMEOUT || job->cancel.load()) break;
        }
        if (stream != 0 || code == BASS_ERROR_TIMEOUT || job->cancel.load()) break;
    }
    job->stream = stream;
    // On failure this holds the code of the last attempt made.
    job->code = stream != 0 ? BASS_OK : code;
    // The release store comes after `stream` and `code`, so a GUI-thread acquire load that sees
    // `done` also sees them.
    job->done.store(true, std::memory_order_release);
    PostToMain(WMU_URL_OPENED, static_cast<uintptr_t>(job->ticket), 0);
}

void Finish(UrlOpenJob& job) {
    if (job.worker.joinable()) job.worker.join();
    // Streams left on stale jobs have no taker, so they are freed here.
    if (job.stream != 0) BASS_StreamFree(job.stream);
    job.stream = 0;
}

// Joins and frees the stale opens whose workers have finished.
void ReapStale() {
    std::vector<std::unique_ptr<UrlOpenJob>>& stale = TheJobs().stale;
    std::erase_if(stale, [](std::unique_ptr<UrlOpenJob>& job) {
        // Unfinished workers are skipped, so reaping never blocks the GUI thread.
        if (!job->done.load(std::memory_order_acquire)) return false;
        Finish(*job);
        return true;
    });
}

}  // namespace

uint64_t StartUrlOpenJob(const std::string& url) {
    CancelUrlOpenJob();
    ReapStale();
    Jobs& jobs = TheJobs();
    auto job = std::make_unique<UrlOpenJob>();
    job->ticket = ++jobs.lastTicket;
    job->url = url;
    // The worker keeps a raw pointer; the job stays owned by `current` or `stale` until its thread
    // is joined.
    job->worker = std::thread(&RunOpeners, job.get());
    jobs.current = std::move(job);
    return jobs.lastTicket;
}

bool TakeUrlOpenResult(uint64_t ticket, HSTREAM& stream, int& code) {
    ReapStale();
    Jobs& jobs = TheJobs();
    UrlOpenJob* job = jobs.current.get();
    // A message from a cancelled open carries an old ticket and is rejected here.
    if (job == nullptr || job->ticket != ticket || !job->done.load(std::memory_order_acquire)) return false;
    job->worker.join();
    stream = job->stream;
    code = job->code;
    // UrlOpenJob has no destructor, so resetting it leaves the stream with the caller.
    jobs.current.reset();
    return true;
}

bool UrlOpenRunning() { return TheJobs().current != nullptr; }

void CancelUrlOpenJob() {
    Jobs& jobs = TheJobs();
    if (!jobs.current) return;
    jobs.current->cancel.store(true);
    jobs.stale.push_back(std::move(jobs.current));
}

void JoinUrlOpenJobs() {
    CancelUrlOpenJob();
    // Blocks until every cancelled worker has returned.
    for (std::unique_ptr<UrlOpenJob>& job : TheJobs().stale) Finish(*job);
    TheJobs().stale.clear();
}

}  // namespace tl
