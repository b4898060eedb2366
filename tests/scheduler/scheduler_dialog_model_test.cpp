// The Scheduler and event windows' behaviour on a real database: toggling
// and removing lines, the form's checks, and what a save stores.

#include "audio/engine/engine_env.h"
#include "scheduler/scheduler.h"
#include "scheduler/scheduler_dialog_model.h"

namespace tl::test {
namespace {

// Sets the base fixture's startAudio flag in the constructor, which gtest runs before it calls
// SetUp, so the base setup already sees it as false.
class SchedulerDialogTest : public EngineTest {
protected:
    SchedulerDialogTest() { startAudio = false; }

    // Stores an event whose source path is built from its name, so "A" gets "/music/A.mp3". It
    // returns the id that AddScheduledEvent gives back.
    int Add(const std::string& name, std::int64_t t, bool enabled = true) {
        ScheduledEvent e;
        e.name = name;
        e.sourcePath = "/music/" + name + ".mp3";
        e.scheduledTime = t;
        e.enabled = enabled;
        return AddScheduledEvent(e);
    }
    // Pumps first so that speech queued by the model reaches the speech fake before its last
    // sentence is read.
    std::string LastSaid() {
        Pump();
        return speech->Last();
    }
    // Builds a form that passes every check: 07:00 on 10 June 2026, file "/music/a.mp3" and a
    // name. Each test then breaks or changes only the fields it is about.
    EventForm Filled() {
        EventForm f = NewEventForm(LocalToUnix(2026, 6, 10, 7, 0), "/music/a.mp3");
        f.name = "News";
        return f;
    }
};

// The three lines follow the order A, B, C, and C starts disabled. The selection starts on the
// first line and stays on the same index after a toggle.
TEST_F(SchedulerDialogTest, ToggleAndRemoveKeepTheLine) {
    Add("A", 1000);
    Add("B", 2000);
    Add("C", 3000, false);
    SchedulerListModel m;
    m.Fill();
    ASSERT_EQ(m.Lines().size(), 3u);
    EXPECT_EQ(m.Selection(), 0);

    m.Select(2);
    ASSERT_TRUE(m.ToggleSelected());
    EXPECT_EQ(LastSaid(), "Enabled");
    EXPECT_EQ(m.Selection(), 2);
    // rfind with position 0 can only match at the start, so this checks that the line begins with
    // "[On] C".
    EXPECT_EQ(m.Lines()[2].rfind("[On] C", 0), 0u);
    ASSERT_TRUE(m.ToggleSelected());
    EXPECT_EQ(LastSaid(), "Disabled");
    EXPECT_FALSE(m.Selected()->enabled);

    ASSERT_TRUE(m.RemoveSelected());  // the last line: the new last is selected
    EXPECT_EQ(LastSaid(), "Schedule removed");
    // Removing index 2 of three lines leaves two, so the selection is clamped to 1, the new last
    // line.
    EXPECT_EQ(m.Selection(), 1);
    m.Select(0);
    ASSERT_TRUE(m.RemoveSelected());
    // After A is removed, B moves up into index 0, which stays selected.
    EXPECT_EQ(m.Selection(), 0);
    EXPECT_EQ(m.Selected()->name, "B");
    ASSERT_TRUE(m.RemoveSelected());
    // Once the list is empty nothing is selected, and both toggle and remove report that they did
    // nothing.
    EXPECT_EQ(m.Selected(), nullptr);
    EXPECT_FALSE(m.ToggleSelected());
    EXPECT_FALSE(m.RemoveSelected());
}

// Each case breaks one field of a valid form. The save must be refused with that field's message,
// the "Add Schedule" caption and focus on the field. A refused save must store nothing.
TEST_F(SchedulerDialogTest, FormChecksStopTheSave) {
    struct Case {
        std::function<void(EventForm&)> change;
        const char* message;
        EventField focus;
    };
    const Case cases[] = {
        {[](EventForm& f) { f.name.clear(); }, "Please enter a name.", EventField::Name},
        {[](EventForm& f) { f.source = 1; }, "Please select a radio station.", EventField::Radio},  // no favourites
        {[](EventForm& f) { f.file.clear(); }, "Please select a file.", EventField::File},
    };
    for (const Case& c : cases) {
        EventForm f = Filled();
        c.change(f);
        // Passing nullptr means the form adds a new event rather than editing one, which is why
        // the caption says "Add".
        const EventSaveResult r = SaveEventForm(f, nullptr);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.caption, "Add Schedule");
        EXPECT_EQ(r.focus, c.focus);
    }
    EXPECT_TRUE(ListScheduledEvents().empty());
    // With the database closed, the form passes its checks but the add fails. This is reported
    // through the error flag and a message, not through a field.
    CloseDatabase();
    const EventSaveResult r = SaveEventForm(Filled(), nullptr);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.message, "Failed to add scheduled event.");
}

TEST_F(SchedulerDialogTest, NewFormStartsAnHourAheadWithTheCurrentFile) {
    const EventForm f = NewEventForm(LocalToUnix(2026, 12, 31, 23, 30), "/music/a.mp3");
    // 23:30 plus one hour crosses into the next year: the fields must give 00:30 on 1 January
    // 2027. They are compared as Unix times built from the form's fields.
    EXPECT_EQ(LocalToUnix(f.year, f.month, f.day, f.hour, f.minute), LocalToUnix(2027, 1, 1, 0, 30));
    EXPECT_EQ(f.file, "/music/a.mp3");
    EXPECT_TRUE(f.enabled);
    EXPECT_EQ(f.duration, 0);
    EXPECT_TRUE(f.name.empty());
}

// Saves a radio event that points at the second favourite. It checks that the stored event takes
// the station's id and URL from that favourite, not the form's file field.
TEST_F(SchedulerDialogTest, SaveStoresTheFormAndEditingKeepsTheLastRun) {
    const int first = AddRadioFavorite("One", "http://one.example/stream");
    const int second = AddRadioFavorite("Two", "http://two.example/stream");
    EventForm f = Filled();
    f.source = 1;
    f.favorite = 1;
    f.action = 2;
    f.repeat = 5;
    // A negative duration is stored as 0, as checked below.
    f.duration = -5;
    f.stop = 2;
    f.enabled = false;
    f.hour = 6;
    f.minute = 45;
    ASSERT_TRUE(SaveEventForm(f, nullptr).saved);
    std::vector<ScheduledEvent> list = ListScheduledEvents();
    ASSERT_EQ(list.size(), 1u);
    ScheduledEvent e = list[0];
    // favorite is an index into the form's favorites list, so index 1 is the station "Two".
    EXPECT_EQ(e.radioStationId, f.favorites[1].id);
    EXPECT_EQ(e.sourcePath, f.favorites[1].url);
    EXPECT_EQ(e.sourceType, 1);
    EXPECT_EQ(e.action, 2);
    EXPECT_EQ(e.repeatType, 5);
    EXPECT_EQ(e.duration, 0);
    EXPECT_EQ(e.stopAction, 2);
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.scheduledTime, LocalToUnix(2026, 6, 10, 6, 45));
    EXPECT_EQ(e.lastRun, 0);

    // Editing shows the stored favourite and keeps the last run; a
    // favourite deleted since falls back to the first one in the form.
    SetEventLastRun(e.id, 12345);
    // The local copy is given the same lastRun, since SaveEventForm receives &e as the event being
    // edited.
    e.lastRun = 12345;
    EventForm edit = EditEventForm(e);
    EXPECT_EQ(edit.favorites[size_t(edit.favorite)].id, e.radioStationId);
    EXPECT_EQ(edit.hour, 6);
    EXPECT_EQ(edit.minute, 45);
    edit.name = "Renamed";
    // Switching back to a file source must store radioStationId as 0 and use the form's file as
    // the path.
    edit.source = 0;
    edit.file = "/music/b.mp3";
    const EventSaveResult r = SaveEventForm(edit, &e);
    ASSERT_TRUE(r.saved) << r.message;
    list = ListScheduledEvents();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Renamed");
    EXPECT_EQ(list[0].sourcePath, "/music/b.mp3");
    EXPECT_EQ(list[0].radioStationId, 0);
    EXPECT_EQ(list[0].lastRun, 12345);

    // A favourite deleted since is not replaced: the form shows none and OK
    // asks for another station, leaving the stored event as it was.
    e.sourceType = 1;
    e.radioStationId = second;
    ASSERT_TRUE(UpdateScheduledEvent(e.id, e));
    DeleteRadioFavorite(second);
    edit = EditEventForm(e);
    ASSERT_EQ(edit.favorites.size(), 1u);
    EXPECT_EQ(edit.favorite, -1);
    EXPECT_TRUE(edit.favoriteDeleted);
    const EventSaveResult gone = SaveEventForm(edit, &e);
    EXPECT_FALSE(gone.saved);
    EXPECT_EQ(gone.message, "The station of this event was deleted. Choose another.");
    EXPECT_EQ(gone.focus, EventField::Radio);
    // The refused save left the stored event still pointing at the deleted station.
    EXPECT_EQ(ListScheduledEvents()[0].radioStationId, second);
    edit.favorite = 0;  // the user chose another
    ASSERT_TRUE(SaveEventForm(edit, &e).saved);
    EXPECT_EQ(ListScheduledEvents()[0].radioStationId, first);
}

// Opening Edit and pressing OK stores the event unchanged, field by field.
TEST_F(SchedulerDialogTest, EditRoundTripKeepsEveryField) {
    // Each case stores an event, opens it in the edit form and saves it unchanged. Every field
    // must come back as it was, and lastRun must stay at 777.
    const int station = AddRadioFavorite("One", "http://one.example/stream");
    struct Case {
        int action, source, repeat, duration, stop;
        bool enabled;
    };
    const Case cases[] = {{0, 0, 0, 45, 0, true}, {1, 1, 5, 1, 2, false}, {2, 0, 3, 35791, 1, true}};
    for (const Case& c : cases) {
        ScheduledEvent e;
        e.name = "Event " + std::to_string(c.action);
        e.action = c.action;
        e.sourceType = c.source;
        e.sourcePath = c.source == 1 ? "http://one.example/stream" : "/music/x.mp3";
        e.radioStationId = c.source == 1 ? station : 0;
        e.scheduledTime = LocalToUnix(2026, 6, 10, 7, 30);
        e.repeatType = c.repeat;
        e.enabled = c.enabled;
        e.duration = c.duration;
        e.stopAction = c.stop;
        // The id returned by the add is kept in e, so the save below updates this row instead of
        // adding a new one.
        e.id = AddScheduledEvent(e);
        ASSERT_GT(e.id, 0);
        SetEventLastRun(e.id, 777);
        e.lastRun = 777;
        ASSERT_TRUE(SaveEventForm(EditEventForm(e), &e).saved);
        ScheduledEvent back;
        // Finds the saved row by id, because the list grows with each case.
        for (const ScheduledEvent& x : ListScheduledEvents())
            if (x.id == e.id) back = x;
        EXPECT_EQ(back.name, e.name);
        EXPECT_EQ(back.action, e.action);
        EXPECT_EQ(back.sourceType, e.sourceType);
        EXPECT_EQ(back.sourcePath, e.sourcePath);
        EXPECT_EQ(back.radioStationId, e.radioStationId);
        EXPECT_EQ(back.scheduledTime, e.scheduledTime);
        EXPECT_EQ(back.repeatType, e.repeatType);
        EXPECT_EQ(back.enabled, e.enabled);
        EXPECT_EQ(back.duration, e.duration);
        EXPECT_EQ(back.stopAction, e.stopAction);
        EXPECT_EQ(back.lastRun, 777);
        EXPECT_EQ(EventDisplayText(back), EventDisplayText(e));
    }
}

}  // namespace
}  // namespace tl::test
