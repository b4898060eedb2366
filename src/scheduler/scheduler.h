#pragma once
// Scheduled events: at their time an event plays a file or a radio
// favourite, records what plays, or both, optionally ends after a number of
// minutes, and moves on to its next occurrence. Events live in the
// database; the main window's 60-second timer runs CheckSchedule and the
// one-shot end timer runs EndScheduledEvent. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "db/database.h"

namespace tl {

// Unix seconds now; the system clock unless a test set another.
using SchedulerClock = std::function<std::int64_t()>;
void SetSchedulerClock(SchedulerClock clock);  // empty: the system clock
std::int64_t SchedulerNow();

struct SchedulerState {
    int pendingStopAction = 0;  // stop action of the event that armed the end timer
    bool scheduledMute = false; // a record-only event muted the output
    bool recordOnOpen = false;  // start recording when the scheduled stream opens
};
SchedulerState& TheScheduler();

// Runs every due event, oldest first. Each one counts as run once, however
// many of its periods passed while the computer slept or the program was
// closed; a repeating event then moves to its first occurrence after now.
void CheckSchedule();
// The timed end: unmutes a record-only event and stops what its stop action
// names.
void EndScheduledEvent();
// After a network stream opened (or failed): starts the recording a
// scheduled event asked for.
void OnScheduledStreamOpened();

// The list line: "[On] name - Play @ 2026-01-31 07:00 (Daily) [30 min]".
std::string EventDisplayText(const ScheduledEvent& event);
// One repeat step from the event's own time. Daily, weekly, weekday and
// weekend steps move by calendar days, keeping the local time of day across
// daylight-saving changes; Monthly adds one calendar month and rolls an
// impossible day forward (31 January becomes early March). Once: unchanged.
std::int64_t NextOccurrence(const ScheduledEvent& event);
// The first occurrence after `now`, found by arithmetic (a gap of many
// years costs no more than a day). Times outside the sane range, and Once,
// come back unchanged.
std::int64_t NextOccurrenceAfter(const ScheduledEvent& event, std::int64_t now);

// Within kEarliestEventTime ... kLatestEventTime (the database's range).
bool IsSaneEventTime(std::int64_t t);

// Local date and time to Unix seconds, daylight saving decided by the C
// library (a time the clock skips lands after the gap).
std::int64_t LocalToUnix(int year, int month, int day, int hour, int minute);

// The longest timed end, in minutes (the timer's limit, about 24 days).
inline constexpr int kMaxEventDurationMinutes = 35791;

}  // namespace tl
