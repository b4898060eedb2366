#pragma once
// The Scheduler window (dialog 870) and the event window (dialog 880): wx
// windows over SchedulerListModel and EventForm. GUI thread only.

class wxWindow;

namespace tl::ui {

// Runs the modal Scheduler window owned by `parent`; returns wxID_CANCEL.
int ShowSchedulerDialog(wxWindow* parent);

}  // namespace tl::ui
