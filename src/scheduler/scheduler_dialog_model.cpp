/*
 * Backs the Scheduler list and the event form without a toolkit. SchedulerListModel keeps a
 * snapshot of the database events and a selection index. Toggling or removing an event writes to
 * the database, speaks the result and reloads with Fill, which keeps the selection inside the new
 * list. NewEventForm and EditEventForm build an EventForm from now or from a stored event.
 * SaveEventForm checks the form field by field, copies it onto an event, and adds or updates it,
 * reporting any warning or error with the field to focus.
 */
#include "scheduler/scheduler_dialog_model.h"

#include <algorithm>
#include <ctime>

#include "core/speech_queue.h"
#include "scheduler/scheduler.h"

namespace tl {

namespace {

void SetLocal(EventForm& f, std::int64_t t) {
    // Out-of-range or unconvertible times leave the form's date fields as they were.
    if (!IsSaneEventTime(t)) return;  // the dialog starts from now
    std::tm tm{};
    const std::time_t tt = static_cast<std::time_t>(t);
    if (::localtime_r(&tt, &tm) == nullptr) return;
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
}

EventForm BaseForm() {
    EventForm f;
    f.favorites = ListRadioFavorites();
    // The first favourite is preselected whenever any exist.
    f.favorite = f.favorites.empty() ? -1 : 0;
    return f;
}

}  // namespace

void SchedulerListModel::Fill() {
    events_ = ListScheduledEvents();
    if (events_.empty())
        selection_ = -1;
    else
        selection_ = std::clamp(selection_, 0, int(events_.size()) - 1);
}

std::vector<std::string> SchedulerListModel::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(events_.size());
    for (const ScheduledEvent& e : events_) lines.push_back(EventDisplayText(e));
    return lines;
}

void SchedulerListModel::Select(int line) {
    // A line outside the list is ignored, and the selection stays as it was.
    if (line >= 0 && line < int(events_.size())) selection_ = line;
}

const ScheduledEvent* SchedulerListModel::Selected() const {
    if (selection_ < 0 || selection_ >= int(events_.size())) return nullptr;
    return &events_[size_t(selection_)];
}

bool SchedulerListModel::ToggleSelected() {
    const ScheduledEvent* e = Selected();
    if (e == nullptr) return false;
    const bool on = !e->enabled;
    if (!SetEventEnabled(e->id, on)) {
        Speak(DbWriteFailedText("save the event"));
        return false;
    }
    Speak(on ? "Enabled" : "Disabled");
    // Fill comes last because it replaces events_, which e points into.
    Fill();
    return true;
}

bool SchedulerListModel::RemoveSelected() {
    const ScheduledEvent* e = Selected();
    if (e == nullptr) return false;
    if (!DeleteScheduledEvent(e->id)) {
        Speak(DbWriteFailedText("remove the event"));
        return false;
    }
    Speak("Schedule removed");
    Fill();
    return true;
}

EventForm NewEventForm(std::int64_t now, const std::string& currentFile) {
    EventForm f = BaseForm();
    // The date and time start one hour after now.
    SetLocal(f, now + 3600);
    f.file = currentFile;
    return f;
}

EventForm EditEventForm(const ScheduledEvent& e) {
    EventForm f = BaseForm();
    f.name = e.name;
    // Stored values are clamped into the controls' ranges; for example, an action of 7 shows as
    // Both (2).
    f.action = std::clamp(e.action, 0, 2);
    f.source = std::clamp(e.sourceType, 0, 1);
    f.repeat = std::clamp(e.repeatType, 0, 5);
    f.enabled = e.enabled;
    f.duration = std::max(0, e.duration);
    f.stop = std::clamp(e.stopAction, 0, 2);
    if (f.source == 1) {
        f.favorite = -1;
        for (size_t i = 0; i < f.favorites.size(); ++i)
            if (f.favorites[i].id == e.radioStationId) f.favorite = int(i);
        f.favoriteDeleted = f.favorite < 0;
    } else {
        f.file = e.sourcePath;
    }
    SetLocal(f, e.scheduledTime);
    return f;
}

EventSaveResult SaveEventForm(const EventForm& f, const ScheduledEvent* editing) {
    EventSaveResult r;
    // The lambda fills r and returns a copy. Callers can therefore return its value directly, or
    // adjust r afterwards, as the deleted-station case does with the caption.
    const auto warn = [&r](const char* text, EventField focus) {
        r.message = text;
        r.caption = "Add Schedule";
        r.focus = focus;
        return r;
    };
    if (f.name.empty()) return warn("Please enter a name.", EventField::Name);
    ScheduledEvent e;
    // Editing starts from the stored event, so fields the form does not cover are kept.
    if (editing != nullptr) e = *editing;
    e.name = f.name;
    e.action = f.action;
    e.sourceType = f.source;
    if (f.source == 1) {
        if (f.favorite < 0 || f.favorite >= int(f.favorites.size())) {
            // A favourite deleted while editing gets its own text and the Edit caption, instead of
            // the event being moved to another station.
            if (f.favoriteDeleted && editing != nullptr) {
                warn(kStationDeletedText, EventField::Radio);
                r.caption = "Edit Schedule";
                return r;
            }
            return warn("Please select a radio station.", EventField::Radio);
        }
        e.radioStationId = f.favorites[size_t(f.favorite)].id;
        e.sourcePath = f.favorites[size_t(f.favorite)].url;
    } else {
        if (f.file.empty()) return warn("Please select a file.", EventField::File);
        e.sourcePath = f.file;
        // File events carry no station id.
        e.radioStationId = 0;
    }
    // mktime decides daylight saving for the local fields, so a time the clock skips lands after
    // the gap.
    e.scheduledTime = LocalToUnix(f.year, f.month, f.day, f.hour, f.minute);
    e.repeatType = f.repeat;
    e.enabled = f.enabled;
    e.duration = std::max(0, f.duration);
    e.stopAction = f.stop;
    if (editing != nullptr) {
        if (!UpdateScheduledEvent(editing->id, e)) {
            // A busy database gets its own wording; either way the result is an error box rather
            // than a warning.
            r.message = LastDbFailure() == DbFailure::Busy ? "Failed to update scheduled event: the database is busy."
                                                           : "Failed to update scheduled event.";
            r.caption = "Edit Schedule";
            r.error = true;
            return r;
        }
    } else if (AddScheduledEvent(e) < 0) {
        r.message = LastDbFailure() == DbFailure::Busy ? "Failed to add scheduled event: the database is busy."
                                                       : "Failed to add scheduled event.";
        r.caption = "Add Schedule";
        r.error = true;
        return r;
    }
    r.saved = true;
    return r;
}

}  // namespace tl
