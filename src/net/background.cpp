#include "net/background.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "core/host.h"
#include "core/messages.h"

namespace tl {

namespace {

thread_local const http::CancelFlag* t_currentCancel = nullptr;

struct Delivery {
    http::CancelFlag cancel;
    std::function<void()> run;
};

class Workers {
public:
    void Start(std::function<std::function<void()>()> work, http::CancelFlag cancel) {
        std::lock_guard<std::mutex> lock(lock_);
        ReapLocked();
        auto job = jobs_.emplace(jobs_.end());
        job->cancel = cancel;
        job->thread = std::thread([this, job, work = std::move(work), cancel]() mutable {
            pthread_setname_np(pthread_self(), "net-worker");
            t_currentCancel = &cancel;
            std::function<void()> then;
            try {
                then = work();
            } catch (...) {  // a job never takes the program down
                then = nullptr;
            }
            t_currentCancel = nullptr;
            work = nullptr;
            Finish(job, cancel, std::move(then));
        });
    }

    void RunFinished() {
        for (;;) {
            Delivery d;
            {
                std::lock_guard<std::mutex> lock(lock_);
                if (ready_.empty()) return;
                d = std::move(ready_.front());
                ready_.pop_front();
            }
            if (!d.cancel.Cancelled() && d.run) d.run();
        }
    }

    // Cancels every job and waits for the workers, at most kStopWait in
    // all: a worker that has not ended by then (a job stuck outside the
    // cancellable calls) is left to end on its own, so the GUI thread never
    // waits forever. Its continuation is dropped.
    void Stop() {
        std::list<Job> finished;
        {
            std::unique_lock<std::mutex> lock(lock_);
            for (Job& j : jobs_) j.cancel.Cancel();
            doneChanged_.wait_for(lock, kStopWait, [this] {
                for (const Job& j : jobs_)
                    if (!j.done) return false;
                return true;
            });
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                auto next = std::next(it);
                if (it->done) {
                    finished.splice(finished.end(), jobs_, it);
                } else {
                    it->thread.detach();
                    abandoned_.splice(abandoned_.end(), jobs_, it);
                }
                it = next;
            }
            ready_.clear();
        }
        for (Job& j : finished)
            if (j.thread.joinable()) j.thread.join();
    }

    // Jobs left running by Stop that have not ended yet (tests).
    int Abandoned() {
        std::lock_guard<std::mutex> lock(lock_);
        int n = 0;
        for (const Job& j : abandoned_) n += j.done ? 0 : 1;
        return n;
    }

    int Running() {
        std::lock_guard<std::mutex> lock(lock_);
        int n = 0;
        for (const Job& j : jobs_) n += j.done ? 0 : 1;
        return n;
    }

private:
    struct Job {
        http::CancelFlag cancel;
        std::thread thread;
        bool done = false;  // guarded by lock_
    };

    void Finish(std::list<Job>::iterator job, const http::CancelFlag& cancel, std::function<void()> then) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Stop() may have taken the job out of the list: it joins it then,
            // or it left it running among the abandoned ones.
            for (std::list<Job>* list : {&jobs_, &abandoned_})
                for (Job& j : *list)
                    if (&j == &*job) j.done = true;
            std::erase_if(abandoned_, [](const Job& j) { return j.done; });  // detached: nothing to join
            if (then && !cancel.Cancelled()) {
                ready_.push_back({cancel, std::move(then)});
                post = true;
            }
        }
        doneChanged_.notify_all();
        if (post) PostToMain(WMU_NET_DONE);
    }

    // Joins the threads of finished jobs. Called with lock_ held; a finished
    // job's thread only has its return left to do.
    void ReapLocked() {
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->done) {
                it->thread.join();
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static constexpr std::chrono::milliseconds kStopWait{2000};

    std::mutex lock_;  // guards jobs_ and abandoned_ (done flags) and ready_
    std::condition_variable doneChanged_;
    std::list<Job> jobs_;
    std::list<Job> abandoned_;  // detached by Stop, still running
    std::deque<Delivery> ready_;
};

// Never destroyed: a worker that Stop left running must still find it when
// it ends. A static guard stops the jobs when the program's static objects
// are destroyed.
Workers& TheWorkers() {
    static Workers* workers = new Workers;
    struct StopAtExit {
        ~StopAtExit() { workers->Stop(); }
    };
    static StopAtExit stopAtExit;
    return *workers;
}

}  // namespace

void RunInBackground(std::function<std::function<void()>()> work, http::CancelFlag cancel) {
    TheWorkers().Start(std::move(work), std::move(cancel));
}

const http::CancelFlag* CurrentCancel() { return t_currentCancel; }

void RunFinishedBackgroundTasks() { TheWorkers().RunFinished(); }

void StopBackgroundWork() { TheWorkers().Stop(); }

int RunningBackgroundJobs() { return TheWorkers().Running(); }

int AbandonedBackgroundJobs() { return TheWorkers().Abandoned(); }

bool CurrentJobCancelled() { return t_currentCancel != nullptr && t_currentCancel->Cancelled(); }

}  // namespace tl
