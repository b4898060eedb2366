#include "net/background.h"

#include <pthread.h>

#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "app/host.h"
#include "app/messages.h"

namespace tl {

namespace {

thread_local const http::CancelFlag* t_currentCancel = nullptr;

struct Delivery {
    http::CancelFlag cancel;
    std::function<void()> run;
};

class Workers {
public:
    ~Workers() { Stop(); }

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

    void Stop() {
        std::list<Job> jobs;
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (Job& j : jobs_) j.cancel.Cancel();
            jobs.splice(jobs.end(), jobs_);
        }
        for (Job& j : jobs)
            if (j.thread.joinable()) j.thread.join();
        std::lock_guard<std::mutex> lock(lock_);
        ready_.clear();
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
            // Stop() may have taken the job out of the list; it joins then.
            for (Job& j : jobs_)
                if (&j == &*job) j.done = true;
            if (then && !cancel.Cancelled()) {
                ready_.push_back({cancel, std::move(then)});
                post = true;
            }
        }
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

    std::mutex lock_;  // guards jobs_ (done flags) and ready_
    std::list<Job> jobs_;
    std::deque<Delivery> ready_;
};

Workers& TheWorkers() {
    static Workers workers;
    return workers;
}

}  // namespace

void RunInBackground(std::function<std::function<void()>()> work, http::CancelFlag cancel) {
    TheWorkers().Start(std::move(work), std::move(cancel));
}

const http::CancelFlag* CurrentCancel() { return t_currentCancel; }

void RunFinishedBackgroundTasks() { TheWorkers().RunFinished(); }

void StopBackgroundWork() { TheWorkers().Stop(); }

int RunningBackgroundJobs() { return TheWorkers().Running(); }

}  // namespace tl
