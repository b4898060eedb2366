#pragma once
// Work off the GUI thread: a job runs on its own worker thread and hands a
// continuation back to the GUI thread, so the GUI thread never waits on the
// network.
//
// Delivery: the worker queues the continuation and posts WMU_NET_DONE to the
// main window (PostToMain); the main window's handler calls
// RunFinishedBackgroundTasks, which runs every queued continuation in order.
// A job whose CancelFlag was set before its continuation runs is dropped
// silently; that is how a closing dialog forgets its pending requests.
//
// Inside a job, CurrentCancel() is the job's flag, and the web helpers of
// net/http_get.h use it, so cancelling also ends their transfers early.

#include <functional>
#include <memory>
#include <utility>

#include "platform/http/http_client.h"

namespace tl {

// Any thread. `work` runs on a new worker thread and returns the function
// to run on the GUI thread (an empty function: nothing to run).
void RunInBackground(std::function<std::function<void()>()> work, http::CancelFlag cancel = {});

// The common form: `done(result)` on the GUI thread with what `work`
// returned on the worker.
template <class T, class Work, class Done>
void RunInBackground(Work work, Done done, http::CancelFlag cancel = {}) {
    RunInBackground(
        std::function<std::function<void()>()>(
            [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = std::make_shared<T>(work());
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            }),
        std::move(cancel));
}

// The cancel flag of the job running on this thread; null outside a job.
const http::CancelFlag* CurrentCancel();

// GUI thread: the WMU_NET_DONE handler.
void RunFinishedBackgroundTasks();

// True inside a job that has been cancelled: long loops of a job (scans of
// large answers) ask it now and then and end early. False outside a job.
bool CurrentJobCancelled();

// GUI thread, at the end: cancels every job, waits for the workers (each
// ends within about a second once cancelled, as its transfers and long
// loops check the flag) but never more than two seconds in all, and drops
// what was not yet delivered. A worker still running then is left to end
// on its own. Also runs when the program's static objects are destroyed.
void StopBackgroundWork();

// Jobs started and not yet finished on their worker (tests).
int RunningBackgroundJobs();
// Jobs StopBackgroundWork left running that have not ended yet (tests).
int AbandonedBackgroundJobs();

}  // namespace tl
