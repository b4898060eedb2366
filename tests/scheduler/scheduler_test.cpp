// The scheduler with a set clock in a running engine: repeat steps in local
// time (daylight saving, short months), due events, missed periods, the
// record-only mute and the timed end with each stop action.

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <ctime>

#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "fixtures/icecast.h"
#include "audio/engine/recording.h"
#include "audio/engine/transport.h"
#include "scheduler/scheduler.h"

namespace tl::test {
namespace {

// Runs the test in a zone with daylight saving.
class BerlinTime {
public:
    // Keeps the previous TZ value, or notes that it was unset, then switches to Europe/Berlin.
    // tzset makes localtime_r and the conversions use that zone.
    BerlinTime() {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // Puts back the old TZ, or removes it if there was none, and calls tzset again so later tests
    // see the original zone.
    ~BerlinTime() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // This flag tells an unset TZ apart from one set to an empty value, which old_ alone could
    // not.
    bool had_ = false;
    std::string old_;
};

// Formats Unix seconds as local time with the weekday, such as "2026-03-29 Sun 07:00". This lets
// the checks read as calendar times.
std::string Local(std::int64_t t) {
    std::tm tm{};
    const std::time_t tt = t;
    ::localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %a %H:%M", &tm);
    return buf;
}

// Builds an event with only a repeat code and a time set. This is all that NextOccurrence and
// NextOccurrenceAfter are given here.
ScheduledEvent Event(int repeat, std::int64_t t) {
    ScheduledEvent e;
    e.repeatType = repeat;
    e.scheduledTime = t;
    return e;
}

// A step keeps the local time of day even when a day has 23 or 25 hours. Weekday and weekend
// repeats skip to the next day of their kind. A monthly step on a day missing from the next month
// rolls over: 31 January plus one month is "31 February", which becomes 3 March in 2026. Repeat 0
// returns the time unchanged.
TEST(SchedulerTime, RepeatStepsKeepTheLocalTimeOfDay) {
    BerlinTime zone;
    struct Case {
        int repeat;
        int y, m, d, h, min;
        const char* want;
    };
    const Case cases[] = {
        {1, 2026, 3, 28, 7, 0, "2026-03-29 Sun 07:00"},   // across the spring change
        {1, 2026, 10, 24, 7, 0, "2026-10-25 Sun 07:00"},  // across the autumn change
        {2, 2026, 3, 25, 20, 15, "2026-04-01 Wed 20:15"},
        {3, 2026, 3, 27, 6, 30, "2026-03-30 Mon 06:30"},  // Friday -> Monday
        {3, 2026, 3, 23, 6, 30, "2026-03-24 Tue 06:30"},
        {4, 2026, 3, 29, 9, 0, "2026-04-04 Sat 09:00"},   // Sunday -> next Saturday
        {4, 2026, 3, 28, 9, 0, "2026-03-29 Sun 09:00"},
        {5, 2026, 1, 31, 8, 0, "2026-03-03 Tue 08:00"},   // 31 January rolls into March
        {5, 2026, 3, 31, 8, 0, "2026-05-01 Fri 08:00"},   // no 31 April
        {5, 2026, 12, 15, 8, 0, "2027-01-15 Fri 08:00"},
        {0, 2026, 12, 15, 8, 0, "2026-12-15 Tue 08:00"},
    };
    for (const Case& c : cases) {
        const std::int64_t t = LocalToUnix(c.y, c.m, c.d, c.h, c.min);
        // On a failure, the message shows the repeat code and the local start time.
        EXPECT_EQ(Local(NextOccurrence(Event(c.repeat, t))), c.want) << c.repeat << " " << Local(t);
    }
    // The night the clock skips 02:00-03:00: a time in the gap still exists
    // afterwards, and a daily event set there stays on one time of day.
    const std::int64_t gap = LocalToUnix(2026, 3, 29, 2, 30);
    EXPECT_EQ(Local(gap), "2026-03-29 Sun 03:30");
    EXPECT_EQ(Local(NextOccurrence(Event(1, gap))), "2026-03-30 Mon 03:30");
}

// Each result is the first step after now. The 13:00 case shows that a time still ahead of now
// (12:00) is stepped once too, to the next day. The weekday case goes from Saturday 08:00 to
// Monday 07:00, and the monthly case runs more than a year ahead.
TEST(SchedulerTime, MissedPeriodsAreSkippedToTheFirstAfterNow) {
    BerlinTime zone;
    const std::int64_t now = LocalToUnix(2026, 6, 10, 12, 0);
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(1, LocalToUnix(2026, 6, 3, 7, 0)), now)), "2026-06-11 Thu 07:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(1, LocalToUnix(2026, 6, 10, 13, 0)), now)), "2026-06-11 Thu 13:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(3, LocalToUnix(2026, 6, 5, 7, 0)), LocalToUnix(2026, 6, 13, 8, 0))),
              "2026-06-15 Mon 07:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(5, LocalToUnix(2025, 1, 20, 7, 0)), now)), "2026-06-20 Sat 07:00");
    // Years behind (a clock set back, a program left closed): still quick.
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(2, LocalToUnix(2001, 6, 6, 7, 0)), now)), "2026-06-17 Wed 07:00");
}

// Damaged or hostile stored times: no overflow, no loop over the gap.
TEST(SchedulerTime, ExtremeTimesAreNeverSteppedAndGapsAreJumped) {
    BerlinTime zone;
    const std::int64_t now = LocalToUnix(2026, 6, 10, 12, 0);
    for (const std::int64_t t : {std::int64_t(-9223372036854775807), std::int64_t(-9e15), std::int64_t(9e15),
                                 std::int64_t(9223372036854775807)}) {
        for (int repeat = 0; repeat <= 5; ++repeat) {
            SCOPED_TRACE(std::to_string(t) + " repeat " + std::to_string(repeat));
            EXPECT_EQ(NextOccurrence(Event(repeat, t)), t);
            EXPECT_EQ(NextOccurrenceAfter(Event(repeat, t), now), t);
        }
    }
    // The whole sane range in one go, for every repeat.
    const std::int64_t end = LocalToUnix(9999, 12, 30, 12, 0);
    // From 31 January 1970, the monthly result lands on the 31st again in 9999. Chaining single
    // steps from January would have drifted to the 3rd. The daily and weekday jumps also cross
    // almost eight thousand years to 08:00 on the last day.
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(5, LocalToUnix(1970, 1, 31, 8, 0)), end)), "9999-12-31 Fri 08:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(1, LocalToUnix(1970, 1, 2, 8, 0)), end)), "9999-12-31 Fri 08:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(3, LocalToUnix(1970, 1, 2, 8, 0)), end)), "9999-12-31 Fri 08:00");
    EXPECT_EQ(Local(NextOccurrenceAfter(Event(4, LocalToUnix(1970, 1, 3, 8, 0)), LocalToUnix(2026, 6, 10, 12, 0))),
              "2026-06-13 Sat 08:00");
    // Stepping toward the largest int64 must still give a positive time and not wrap around.
    EXPECT_GT(NextOccurrenceAfter(Event(2, 0), std::int64_t(9223372036854775807)), 0);
}

// The text has the form "[On]" or "[Off]", name, action, local time and repeat in brackets. " [N
// min]" is added only when the duration is not zero. An action or repeat code outside the known
// ones shows as "Unknown".
TEST(SchedulerTime, DisplayText) {
    BerlinTime zone;
    ScheduledEvent e;
    e.name = "Morning news";
    e.scheduledTime = LocalToUnix(2026, 1, 31, 7, 5);
    e.repeatType = 3;
    EXPECT_EQ(EventDisplayText(e), "[On] Morning news - Play @ 2026-01-31 07:05 (Weekdays)");
    e.enabled = false;
    e.action = 2;
    e.duration = 45;
    e.repeatType = 5;
    EXPECT_EQ(EventDisplayText(e), "[Off] Morning news - Play+Record @ 2026-01-31 07:05 (Monthly) [45 min]");
    e.action = 7;
    e.repeatType = -1;
    e.duration = 0;
    EXPECT_EQ(EventDisplayText(e), "[Off] Morning news - Unknown @ 2026-01-31 07:05 (Unknown)");
}

// Each test starts with fresh recording and scheduler state, recordings going to a "rec" folder,
// sound unmuted, and a clock that reads the fixture's now. Tests move time by changing now and
// calling CheckSchedule.
class SchedulerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        TheRecording() = RecordingState{};
        TheScheduler() = SchedulerState{};
        TheSettings().recordingPath = dir.File("rec");
        SetMuted(false);
        now = LocalToUnix(2026, 6, 10, 7, 0);
        // The lambda captures this. TearDown removes it before the fixture is destroyed.
        SetSchedulerClock([this] { return now; });
    }
    void TearDown() override {
        // Stops any recording and drops the fixed clock before the scheduler state and the engine
        // are torn down.
        StopRecording();
        SetSchedulerClock({});
        SetMuted(false);
        TheScheduler() = SchedulerState{};
        EngineTest::TearDown();
        TheRecording() = RecordingState{};
    }

    int Add(const std::string& name, int action, const std::string& path, std::int64_t t, int repeat = 0,
            int duration = 0, int stop = 0) {
        ScheduledEvent e;
        e.name = name;
        e.action = action;
        e.sourcePath = path;
        e.scheduledTime = t;
        e.repeatType = repeat;
        e.duration = duration;
        e.stopAction = stop;
        return AddScheduledEvent(e);
    }
    // Returns a default event when no stored event has the id.
    ScheduledEvent Get(int id) {
        for (const ScheduledEvent& e : ListScheduledEvents())
            if (e.id == id) return e;
        return {};
    }
    // Playback counts only when an output stream exists and BASS reports it as playing, not paused
    // or stalled.
    bool Playing() {
        const DWORD out = TheEngine().outputStream;
        return out != 0 && BASS_ChannelIsActive(out) == BASS_ACTIVE_PLAYING;
    }
    // Needs both the flag and an encoder handle. A recording whose encoder is gone does not count
    // as running.
    bool RecordingRuns() { return TheRecording().recording && TheRecording().encoder != 0; }
    std::vector<std::string> Said() {
        Pump();
        return speech->said;
    }
    // Returns the interval in milliseconds of the schedule end timer on the fake host, or nothing
    // when no end timer is set.
    std::optional<unsigned> EndTimer() {
        auto it = fake.host.timers.find(TIMER_SCHEDULE_END);
        if (it == fake.host.timers.end()) return std::nullopt;
        return it->second;
    }

    BerlinTime zone;
    std::int64_t now = 0;
};

// Two events are due 60 and 30 seconds ago, one is due in a minute, and one is disabled. Due
// events run in time order, so Second runs last: it leaves the playlist as {b} and sets an end
// timer of 20 min × 60000 = 1,200,000 ms.
TEST_F(SchedulerTest, DueEventsRunOnceInTimeOrderAndMoveOn) {
    const std::string a = Tone(20, "a"), b = Tone(20, "b");
    const int once = Add("First", 0, a, now - 60, 0, 10);
    const int daily = Add("Second", 0, b, now - 30, 1, 20);
    const int later = Add("Later", 0, a, now + 60);
    const int off = Add("Off", 0, a, now - 90);
    SetEventEnabled(off, false);
    ThePlaylist().entries = {a, b, a};
    ThePlaylist().currentIndex = 2;

    CheckSchedule();
    // The second replaced the playlist and the end timer of the first.
    EXPECT_TRUE(Playing());
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{b});
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_EQ(EndTimer(), 20u * 60000u);
    // Speech keeps one pending sentence: the later announcement wins.
    EXPECT_EQ(Said().back(), "Scheduled event: Second");

    // A one-off is disabled after it runs. The daily event moves from 06:59:30 today to the same
    // time tomorrow, which Local shows as 06:59.
    EXPECT_FALSE(Get(once).enabled);
    EXPECT_EQ(Get(once).lastRun, now);
    EXPECT_EQ(Local(Get(daily).scheduledTime), "2026-06-11 Thu 06:59");
    EXPECT_EQ(Get(later).lastRun, 0);
    EXPECT_EQ(Get(off).lastRun, 0);

    // The next tick in the same minute runs nothing again.
    speech->said.clear();
    CheckSchedule();
    EXPECT_TRUE(Said().empty());
    // One minute later, Later (set for now + 60) is due and replaces the playlist with {a}.
    now += 60;
    CheckSchedule();
    EXPECT_EQ(Said(), std::vector<std::string>{"Scheduled event: Later"});
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{a});
}

// The daily alarm was last set five days back and now is 08:00. It runs once and moves to tomorrow
// 07:00, not to each missed morning in turn, and further ticks stay silent.
TEST_F(SchedulerTest, AfterASleepARepeatingEventRunsOnce) {
    const std::string a = Tone(5, "a");
    const int id = Add("Alarm", 0, a, now - 5 * 86400, 1);  // five mornings missed
    now += 3600;
    CheckSchedule();
    EXPECT_EQ(Said(), std::vector<std::string>{"Scheduled event: Alarm"});
    EXPECT_EQ(Local(Get(id).scheduledTime), "2026-06-11 Thu 07:00");
    speech->said.clear();
    for (int i = 0; i < 3; ++i) {
        now += 60;
        CheckSchedule();
    }
    EXPECT_TRUE(Said().empty());
}

// Action 1 with stop action 2 plays muted while it records. The end stops only the recording and
// unmutes, and the 30-minute duration gives a 1,800,000 ms timer.
TEST_F(SchedulerTest, RecordOnlyRecordsSilentlyAndItsEndUnmutes) {
    const std::string a = Tone(30, "a");
    Add("Programme", 1, a, now, 0, 30, 2);
    CheckSchedule();
    EXPECT_TRUE(IsMuted());
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(RecordingRuns());
    EXPECT_EQ(EndTimer(), 30u * 60000u);

    speech->said.clear();
    EndScheduledEvent();
    EXPECT_FALSE(IsMuted());
    EXPECT_FALSE(RecordingRuns());
    EXPECT_TRUE(Playing());  // playback goes on
    const auto said = Said();
    EXPECT_EQ(said.back(), "Scheduled recording ended");
}

// A record-only event mutes what is heard, never what is recorded.
TEST_F(SchedulerTest, RecordOnlyFileHasTheSourceLevel) {
    // The recording must match the level of the source, which shows that the mute acts on the
    // output and not on what reaches the encoder.
    const std::string a = MakeTone(dir, AudioFormat::Wav, 30, 44100, 2, "programme");
    DecodedAudio source;
    ASSERT_TRUE(FfmpegDecode(a, source));
    Add("Programme", 1, a, now, 0, 30, 2);
    CheckSchedule();
    ASSERT_TRUE(RecordingRuns());
    // About 1.5 s of recording gives more than one second of frames, which the assert below needs
    // before trimming.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EndScheduledEvent();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("rec"))) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    DecodedAudio recorded;
    ASSERT_TRUE(FfmpegDecode(files[0], recorded));
    // Measures the level of the first channel only, since it indexes every channels-th sample.
    // max(1, …) keeps an empty range from dividing by zero, and 1e-30 keeps log10 away from zero.
    auto rmsDb = [](const DecodedAudio& d, int64_t from, int64_t to) {
        double sum = 0.0;
        for (int64_t f = from; f < to; ++f) sum += double(d.samples[size_t(f) * d.channels]) * d.samples[size_t(f) * d.channels];
        return 10.0 * std::log10(sum / double(std::max<int64_t>(1, to - from)) + 1e-30);
    };
    ASSERT_GT(recorded.Frames(), recorded.rate);
    // A tenth of a second is trimmed from each end of the recording, to leave out its start and
    // end. This is compared with the source's second second within 0.5 dB.
    EXPECT_NEAR(rmsDb(recorded, recorded.rate / 10, recorded.Frames() - recorded.rate / 10),
                rmsDb(source, source.rate, 2 * source.rate), 0.5);
}

// Each case adds a play-and-record event two minutes later than the last, so it is new and due.
// The end must stop playback, the recording or both, as the stop action says.
TEST_F(SchedulerTest, TimedEndStopsWhatItsStopActionNames) {
    struct Case {
        int stop;
        bool playing, recording;
        const char* said;
    };
    const Case cases[] = {
        {0, false, false, "Scheduled event ended"},
        {1, false, true, "Scheduled playback ended"},
        {2, true, false, "Scheduled recording ended"},
    };
    const std::string a = Tone(30, "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        now += 120;
        Add("Both", 2, a, now, 0, 5, c.stop);
        CheckSchedule();
        ASSERT_TRUE(Playing());
        ASSERT_TRUE(RecordingRuns());
        EXPECT_FALSE(IsMuted());
        speech->said.clear();
        EndScheduledEvent();
        EXPECT_EQ(Playing(), c.playing);
        EXPECT_EQ(RecordingRuns(), c.recording);
        EXPECT_EQ(Said().back(), c.said);
        // Stops any recording left running so the next case starts without one.
        StopRecording();
    }
    // Stop action 2 with no recording running says nothing.
    speech->said.clear();
    EndScheduledEvent();
    EXPECT_TRUE(Said().empty());
}

// Failing events still get a lastRun and move on. The weekly event with a missing file moves to 17
// June 06:59, and the unknown action 9 is treated as run and disabled like a one-off.
TEST_F(SchedulerTest, BadEventsStillCountAsRunAndMoveOn) {
    const std::string a = Tone(10, "a");
    // Queued answers for the message boxes the failing events may raise on the fake host.
    fake.host.messageBoxAnswers = {IDOK, IDOK};
    const int gone = Add("Gone", 2, dir.File("missing.mp3"), now - 60, 2);
    const int odd = Add("Odd", 9, a, now - 30, 0);
    const int week = Add("Week", 0, a, now, 0, 7 * 24 * 60);
    CheckSchedule();
    Pump();
    EXPECT_EQ(Get(gone).lastRun, now);
    EXPECT_EQ(Local(Get(gone).scheduledTime), "2026-06-17 Wed 06:59");
    EXPECT_FALSE(RecordingRuns());
    EXPECT_FALSE(Get(odd).enabled);
    EXPECT_FALSE(Get(week).enabled);
    // A week is 7 × 24 × 60 = 10,080 minutes, so the timer is 604,800,000 ms.
    EXPECT_EQ(EndTimer(), 7u * 24u * 60u * 60000u);
    EXPECT_EQ(Get(odd).lastRun, now);
    EXPECT_EQ(Said().back(), "Scheduled event: Week");

    // A duration beyond the timer's range is held at its limit.
    now += 60;
    // 1 << 30 minutes is far beyond the timer's range, so the interval is clamped to
    // kMaxEventDurationMinutes × 60000.
    Add("Long", 0, a, now, 0, 1 << 30);
    CheckSchedule();
    EXPECT_EQ(EndTimer(), unsigned(kMaxEventDurationMinutes) * 60000u);
}

// A radio event plays and records a live Icecast stream. It uses the URL stored in the event even
// though its favourite was deleted, and stop action 0 ends both playback and recording.
TEST_F(SchedulerTest, RadioEventRecordsTheStationOnceItConnects) {
    if (!IcecastServer::Available()) GTEST_SKIP() << "icecast2 or ffmpeg is not installed";
    IcecastServer ice;
    ASSERT_TRUE(ice.Start());
    ASSERT_TRUE(ice.StartSource("live.mp3"));
    // The favourite was deleted after the event was saved: its stored URL plays.
    const int favorite = AddRadioFavorite("Ice", ice.MountUrl("live.mp3"));
    ScheduledEvent e;
    e.name = "Radio";
    e.action = 2;
    e.sourceType = 1;
    e.radioStationId = favorite;
    e.sourcePath = ice.MountUrl("live.mp3");
    e.scheduledTime = now;
    e.duration = 1;
    ASSERT_GT(AddScheduledEvent(e), 0);
    DeleteRadioFavorite(favorite);

    CheckSchedule();
    // Opening the stream takes time, so this polls for up to 20 s, pumping messages and reporting
    // the open, until the recording runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!RecordingRuns() && std::chrono::steady_clock::now() < deadline) {
        // The pump finishes the open as the main window does; the window
        // then tells the scheduler.
        Pump();
        OnScheduledStreamOpened();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(RecordingRuns());
    EXPECT_TRUE(Playing());
    const std::string file = TheRecording().path;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EndScheduledEvent();
    EXPECT_FALSE(RecordingRuns());
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Said().back(), "Scheduled event ended");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The file must exist and hold more than 1000 bytes after about 1.5 s of stream.
    EXPECT_GT(st.st_size, 1000);
}

// A recording that ended with its track is over and never blocks the next
// scheduled one.
TEST_F(SchedulerTest, ARecordingThatEndedWithItsTrackIsReleased) {
    // First part: a half-second track ends under a manual recording. After the next-track command,
    // ReleaseEndedRecording(true) frees the recording and says "Recording ended".
    const std::string a = Tone(0.5, "a"), b = Tone(30, "b");
    ThePlaylist().entries = {a};
    PlayIndex(0, true);
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    const std::string first = TheRecording().path;
    // The end of the track reaches the window as the next-track command.
    const auto ends = WaitFor(WM_COMMAND, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    OnNextTrackCommand(ends[0].lParam);
    EXPECT_TRUE(ReleaseEndedRecording(true));
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(TheRecording().recording);
    EXPECT_EQ(TheRecording().encoder, 0u);
    EXPECT_EQ(Said().back(), "Recording ended");

    // Another track replaced the stream under a running recording: the
    // status tick releases it.
    PlayIndex(0, true);
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    ThePlaylist().entries = {b};
    PlayIndex(0, true);
    EXPECT_FALSE(IsRecording());
    // The release happens once: a second call finds nothing left to release.
    EXPECT_TRUE(ReleaseEndedRecording());
    EXPECT_FALSE(ReleaseEndedRecording());

    // A stale handle (as left before the release) does not count as running.
    PlayIndex(0, true);
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    ThePlaylist().entries = {a};
    PlayIndex(0, true);  // the encoder went with its stream
    // The scheduled event must start its own recording with a new path, and not be held back by
    // the handle left over from the replaced stream.
    Add("Show", 2, b, now);
    CheckSchedule();
    ASSERT_TRUE(IsRecording());
    EXPECT_NE(TheRecording().path, first);
    EXPECT_EQ(Said().back(), "Scheduled event: Show");
}

// A scheduled recording starts or says why not.
TEST_F(SchedulerTest, AScheduledRecordingThatCannotStartSaysWhy) {
    // A record-only event whose file is missing has nothing playing to record. The reason is added
    // to the announcement in one sentence.
    Add("Gone", 1, dir.File("missing.wav"), now);
    fake.host.messageBoxAnswers = {IDOK};
    CheckSchedule();
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(Said().back(), "Scheduled event: Gone. Not recording: nothing is playing");
}

// Times at the far ends of int64 are never due and are never stepped. lastRun and the stored time
// stay unchanged.
TEST_F(SchedulerTest, StoredTimesOutsideTheRangeNeverRun) {
    const std::string a = Tone(5, "a");
    const int huge = Add("Huge", 0, a, -9223372036854775807, 1);
    const int monthly = Add("Monthly", 0, a, std::int64_t(-9e15), 5);
    CheckSchedule();
    now += 60;
    CheckSchedule();
    EXPECT_TRUE(Said().empty());
    EXPECT_EQ(Get(huge).lastRun, 0);
    EXPECT_EQ(Get(monthly).scheduledTime, std::int64_t(-9e15));
    // Still listed, so the user can see and remove them.
    EXPECT_EQ(ListScheduledEvents().size(), 2u);
    EXPECT_FALSE(EventDisplayText(Get(huge)).empty());
}

// With the database closed, no event can be read, so the tick announces nothing and opens no
// output stream.
TEST_F(SchedulerTest, NothingIsDueWithoutADatabase) {
    Add("A", 0, Tone(5, "a"), now - 60);
    CloseDatabase();
    CheckSchedule();
    EXPECT_TRUE(Said().empty());
    EXPECT_EQ(TheEngine().outputStream, 0u);
}

}  // namespace
}  // namespace tl::test
