/*
 * Runs scheduled events and works out their repeat times. On each tick, CheckSchedule asks the
 * database for the due events and hands each one to RunEvent. RunEvent stamps the run, replaces
 * the playlist with the event's source, mutes a record-only event, starts or defers recording,
 * arms the end timer, and then disables or reschedules the event. SchedulerState carries what
 * later calls need: EndScheduledEvent reads the stop action and the mute flag, and
 * OnScheduledStreamOpened consumes recordOnOpen. NextOccurrence and NextOccurrenceAfter step in
 * local calendar time, so the time of day survives daylight-saving changes.
 */
#include "scheduler/scheduler.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/recording.h"
#include "audio/engine/transport.h"
#include "playlist/playlist.h"

namespace tl {

namespace {

constexpr std::int64_t kDay = 86400;

// The clock is a function-local static, so it exists before its first use; while the function is
// empty, the system clock is used.
SchedulerClock& ClockSlot() {
    static SchedulerClock clock;
    return clock;
}

bool ToLocal(std::int64_t t, std::tm& out) {
    const std::time_t tt = static_cast<std::time_t>(t);
    return ::localtime_r(&tt, &out) != nullptr;
}

// Local calendar time plus whole days or months, back to Unix seconds.
std::int64_t AddCalendar(std::int64_t t, int days, int months) {
    std::tm tm{};
    // If t cannot be converted to local time, the result falls back to plain 86400-second days and
    // ignores months.
    if (!ToLocal(t, tm)) return t + std::int64_t(days) * kDay;
    tm.tm_mday += days;
    tm.tm_mon += months;
    // A tm_isdst of -1 lets mktime decide daylight saving for the new date, so 07:00 stays 07:00
    // across a change. mktime also normalises overflowing fields, so 31 January plus one month
    // becomes early March.
    tm.tm_isdst = -1;
    const std::time_t r = std::mktime(&tm);
    // A failed or non-advancing mktime result falls back to fixed lengths, with a month counted as
    // 31 days. With positive days or months, the result is therefore always later than t.
    if (r == static_cast<std::time_t>(-1) || r <= t) return t + std::int64_t(days) * kDay + std::int64_t(months) * 31 * kDay;
    return r;
}

int LocalWeekday(std::int64_t t) {
    std::tm tm{};
    // Returns Monday (1) when the local conversion fails, which the weekday stepping counts as a
    // weekday.
    return ToLocal(t, tm) ? tm.tm_wday : 1;
}

bool RecordingRuns() { return IsRecording(); }

// Starts a recording on the current output stream; a recording that ended
// with its stream is released first, so it never counts as running. Returns
// why it did not start, empty when it runs.
std::string StartScheduledRecording() {
    // The ended recording is released first, so a recording whose stream ended does not look like
    // one still running and skip the toggle.
    ReleaseEndedRecording();
    if (!RecordingRuns()) ToggleRecording();
    if (RecordingRuns()) return {};
    return TheEngine().outputStream == 0 ? "nothing is playing" : "the recording could not start";
}

void RunEvent(const ScheduledEvent& e, std::int64_t now) {
    // The event is stamped with now before anything is played or recorded.
    SetEventLastRun(e.id, now);
    // Action 0 plays, 1 records and 2 does both; any other value only speaks and reschedules.
    const bool hasPlay = e.action == 0 || e.action == 2;
    const bool hasRecord = e.action == 1 || e.action == 2;
    std::string notRecording;
    if (hasPlay || hasRecord) {
        Playlist& list = ThePlaylist();
        // The playlist becomes just the event's source, with currentIndex reset to -1 before
        // PlayIndex(0, true) selects it.
        list.entries.assign(1, e.sourcePath);
        list.currentIndex = -1;
        SchedulerState& s = TheScheduler();
        // Clears a deferred recording left by an earlier event.
        s.recordOnOpen = false;
        if (hasRecord && !hasPlay) {
            // scheduledMute lets EndScheduledEvent undo exactly this mute and no other.
            SetMuted(true);
            s.scheduledMute = true;
        }
        PlayIndex(0, true);
        // Replacing the track ended any recording that ran on it.
        ReleaseEndedRecording();
        if (hasRecord && !RecordingRuns()) {
            // A station is still connecting: record once it plays.
            if (UrlOpenPending())
                s.recordOnOpen = true;
            else
                notRecording = StartScheduledRecording();
        }
        if (e.duration > 0) {
            s.pendingStopAction = e.stopAction;
            // The clamp keeps minutes times 60000 within the timer's limit; for example, 30
            // minutes arms 1,800,000 ms.
            const int minutes = std::min(e.duration, kMaxEventDurationMinutes);
            if (WindowHost* host = Host()) host->SetTimer(TIMER_SCHEDULE_END, unsigned(minutes) * 60000u);
        }
    }
    std::string said = "Scheduled event: " + e.name;
    if (!notRecording.empty()) said += ". Not recording: " + notRecording;
    Speak(said, true);
    // A Once event is disabled after one run. A repeating event jumps to its first occurrence
    // after now, so periods missed while away run only once.
    if (e.repeatType == 0)
        SetEventEnabled(e.id, false);
    else
        SetEventTime(e.id, NextOccurrenceAfter(e, now));
}

}  // namespace

void SetSchedulerClock(SchedulerClock clock) { ClockSlot() = std::move(clock); }

std::int64_t SchedulerNow() {
    // A clock set by a test takes precedence over time().
    if (ClockSlot()) return ClockSlot()();
    return static_cast<std::int64_t>(std::time(nullptr));
}

SchedulerState& TheScheduler() {
    static SchedulerState state;
    return state;
}

void CheckSchedule() {
    const std::int64_t now = SchedulerNow();
    // All due events share one now, so each is stamped and rescheduled against the same instant.
    for (const ScheduledEvent& e : DueScheduledEvents(now)) RunEvent(e, now);
}

void EndScheduledEvent() {
    SchedulerState& s = TheScheduler();
    if (s.scheduledMute) {
        SetMuted(false);
        s.scheduledMute = false;
    }
    // Stop action 0 stops playback and recording, 1 stops playback only and 2 stops recording
    // only; other values do nothing beyond the unmute above.
    switch (s.pendingStopAction) {
        case 0:
            s.recordOnOpen = false;
            Stop();
            StopRecording();
            Speak("Scheduled event ended");
            break;
        case 1:
            Stop();
            Speak("Scheduled playback ended");
            break;
        case 2:
            s.recordOnOpen = false;
            if (RecordingRuns()) {
                StopRecording();
                Speak("Scheduled recording ended");
            }
            break;
        default: break;
    }
}

void OnScheduledStreamOpened() {
    SchedulerState& s = TheScheduler();
    // While the URL is still opening, recordOnOpen stays set for the next notification.
    if (!s.recordOnOpen || UrlOpenPending()) return;
    s.recordOnOpen = false;
    const std::string notRecording =
        TheEngine().outputStream != 0 ? StartScheduledRecording() : "the station did not open";
    if (!notRecording.empty()) Speak("Scheduled recording did not start: " + notRecording);
}

std::string EventDisplayText(const ScheduledEvent& e) {
    static const char* const kActions[] = {"Play", "Record", "Play+Record"};
    static const char* const kRepeats[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"};
    std::string text = e.enabled ? "[On] " : "[Off] ";
    text += e.name;
    text += " - ";
    // An action or repeat value outside the tables shows as Unknown instead of indexing past them.
    text += (e.action >= 0 && e.action <= 2) ? kActions[e.action] : "Unknown";
    text += " @ ";
    std::tm tm{};
    char when[64] = "";
    // If the local conversion fails, the time part of the line stays blank.
    if (ToLocal(e.scheduledTime, tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    text += when;
    text += " (";
    text += (e.repeatType >= 0 && e.repeatType <= 5) ? kRepeats[e.repeatType] : "Unknown";
    text += ")";
    if (e.duration > 0) text += " [" + std::to_string(e.duration) + " min]";
    return text;
}

std::int64_t NextOccurrence(const ScheduledEvent& e) {
    const std::int64_t t = e.scheduledTime;
    if (!IsSaneEventTime(t)) return t;
    switch (e.repeatType) {
        case 1: return AddCalendar(t, 1, 0);
        case 2: return AddCalendar(t, 7, 0);
        case 3:
        case 4: {
            const bool weekdays = e.repeatType == 3;
            std::int64_t r = t;
            // Steps one day at a time, at most seven times, until it reaches a day of the wanted
            // kind. With weekdays, a Friday moves past Saturday and Sunday to Monday; with
            // weekends, a Sunday moves to the next Saturday.
            for (int i = 0; i < 7; ++i) {
                r = AddCalendar(r, 1, 0);
                const int wd = LocalWeekday(r);
                const bool weekend = wd == 0 || wd == 6;
                if (weekend != weekdays) break;
            }
            return r;
        }
        case 5: return AddCalendar(t, 0, 1);
        default: return t;
    }
}

std::int64_t NextOccurrenceAfter(const ScheduledEvent& e, std::int64_t now) {
    const std::int64_t t = e.scheduledTime;
    if (e.repeatType < 1 || e.repeatType > 5 || !IsSaneEventTime(t)) return t;
    // Clamping now bounds the month and day counts that are later passed to AddCalendar as int.
    now = std::clamp(now, kEarliestEventTime, kLatestEventTime);
    if (t > now) return NextOccurrence(e);
    // Jump straight to the last occurrence at or before now (whole periods
    // counted from the event's own time, so the local time of day and the
    // day of the month stay), then take the few steps past now.
    std::int64_t r = t;
    if (e.repeatType == 5) {
        std::tm from{}, to{};
        if (ToLocal(t, from) && ToLocal(now, to)) {
            const std::int64_t months =
                (std::int64_t(to.tm_year) - from.tm_year) * 12 + (to.tm_mon - from.tm_mon) - 1;
            std::int64_t k = std::max<std::int64_t>(months, 0);
            r = AddCalendar(t, 0, int(k));
            // Each try adds whole months to t itself rather than to r, so a rolled-over day does
            // not shift the later months.
            for (int i = 0; i < 4 && r <= now; ++i) r = AddCalendar(t, 0, int(++k));
            if (r > now) return r;
        }
    } else {
        const std::int64_t period = e.repeatType == 2 ? 7 : 1;
        // Counts whole days and then goes back one period, so the jump never passes now. For
        // example, a daily event 10.5 days old starts 9 days on, and the loop below takes two
        // steps to reach day 11.
        const std::int64_t days = (now - t) / kDay;
        const std::int64_t steps = std::max<std::int64_t>(days / period - 1, 0);
        r = AddCalendar(t, int(steps * period), 0);
    }
    ScheduledEvent step = e;
    step.scheduledTime = r;
    // A handful of steps at most: each moves at least a day forward.
    for (int i = 0; i < 64 && step.scheduledTime <= now; ++i) step.scheduledTime = NextOccurrence(step);
    // If stepping never got past now, for instance because local conversions fail, one day after
    // now ends the search.
    if (step.scheduledTime <= now) step.scheduledTime = now + kDay;  // an unusable zone: never loop
    return step.scheduledTime;
}

bool IsSaneEventTime(std::int64_t t) { return t >= kEarliestEventTime && t <= kLatestEventTime; }

std::int64_t LocalToUnix(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace tl
