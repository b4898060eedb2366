#pragma once
// What the Scheduler window (870) and the event window (880) do, without a
// toolkit: the list of events with toggling and removal, and the event form
// with its checks and saving. The wx dialogs show these and forward keys.
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace tl {

inline constexpr int kSchedulerDialogId = 870;
inline constexpr int kEventDialogId = 880;

class SchedulerListModel {
public:
    // Reloads the events (by time); the selection is kept within the list.
    void Fill();
    std::vector<std::string> Lines() const;
    const std::vector<ScheduledEvent>& Events() const { return events_; }
    int Selection() const { return selection_; }
    void Select(int line);
    const ScheduledEvent* Selected() const;

    // Enter: the selected event on or off; speaks the new state.
    bool ToggleSelected();
    // Delete: removes the selected event; the same line number or the last
    // line stays selected.
    bool RemoveSelected();

private:
    std::vector<ScheduledEvent> events_;
    int selection_ = -1;
};

// The controls of the event window.
struct EventForm {
    std::string name;
    int action = 0;      // "Playback", "Recording", "Both"
    int source = 0;      // "File", "Radio"
    std::string file;
    std::vector<RadioFavorite> favorites;
    int favorite = -1;   // index into favorites, -1 none
    bool favoriteDeleted = false;  // editing a Radio event whose favourite is gone
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // local
    int repeat = 0;
    int duration = 0;    // minutes
    int stop = 0;
    bool enabled = true;
};

// The form for a new event (now + 1 hour, the current entry's file) or for
// an existing one.
EventForm NewEventForm(std::int64_t now, const std::string& currentFile);
EventForm EditEventForm(const ScheduledEvent& event);

enum class EventField { None, Name, File, Radio };

struct EventSaveResult {
    bool saved = false;
    std::string message;   // warning or error text, empty when saved
    std::string caption;
    bool error = false;    // an error box (database) rather than a warning
    EventField focus = EventField::None;
};

inline constexpr const char* kStationDeletedText = "The station of this event was deleted. Choose another.";

// Checks the form and adds the event (editing null) or updates it. A Radio
// event whose favourite was deleted is never moved to another station
// unasked: the user is told to choose one.
EventSaveResult SaveEventForm(const EventForm& form, const ScheduledEvent* editing);

}  // namespace tl
