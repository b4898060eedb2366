/*
 * Tests the database module against a real SQLite file in a fresh temporary folder per test. SetUp
 * only picks the folder and path, and each test opens the file itself, sometimes after writing
 * junk or an older schema there first. TearDown closes the module's connection and deletes the
 * folder with everything in it. Raw, Columns and Count open a second, separate sqlite3 connection
 * on the same file, so they can build old layouts or check what was really written without going
 * through the module's own functions.
 */
#include "db/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tl {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal; the database file itself is not created here.
    void SetUp() override {
        char tmpl[] = "/tmp/tl_db_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/Tunelark.db";
    }
    // The module's connection is closed first so it lets go of the file. rm -rf also removes the
    // -wal and -shm files. This runs even when a test never managed to open, as in
    // UnusableFilesLeaveEveryOperationQuiet.
    void TearDown() override {
        CloseDatabase();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Runs SQL on the file through a second connection.
    void Raw(const std::string& sql) {
        // sqlite3_open creates a missing file, which is how OldDatabaseGainsItsColumnsWithZero
        // lays down an old schema before the module ever sees the file. A failed ASSERT here
        // returns only from this helper.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    std::set<std::string> Columns(const std::string& table) {
        std::set<std::string> cols;
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ");").c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) cols.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return cols;
    }
    int Count(const std::string& table) {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table + ";").c_str(), -1, &s, nullptr);
        // Gives -1 when the step yields no row, for example when the table is missing and the
        // statement never prepared.
        int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    }
    std::string dir_, path_;
};

TEST_F(DatabaseTest, OpenCreatesEveryTableInWalMode) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    // Opening again while already open must still report success.
    EXPECT_TRUE(OpenDatabaseAt(path_));  // already open
    EXPECT_EQ(Columns("file_positions"), (std::set<std::string>{"path", "position", "last_updated"}));
    EXPECT_EQ(Columns("radio_favorites"), (std::set<std::string>{"id", "name", "url", "created", "sort_order"}));
    EXPECT_EQ(Columns("podcast_subscriptions").count("sort_order"), 1u);
    // Two more than the ten columns of the old scheduled_events layout built in the next test.
    EXPECT_EQ(Columns("scheduled_events").size(), 12u);
    EXPECT_EQ(Columns("song_history"), (std::set<std::string>{"id", "title", "timestamp"}));
    EXPECT_EQ(Columns("bookmarks").size(), 4u);
    // In WAL mode a -wal file sits next to the database once it is open.
    std::ifstream wal(path_ + "-wal");
    EXPECT_TRUE(wal.good());
}

TEST_F(DatabaseTest, OldDatabaseGainsItsColumnsWithZero) {
    // Old tables that lack sort_order and the two event columns that this test reads as duration
    // and stopAction. Opening must add those columns and give the existing rows 0.
    Raw("CREATE TABLE radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  url TEXT NOT "
        "NULL,  created INTEGER NOT NULL);"
        "INSERT INTO radio_favorites (name, url, created) VALUES ('Old', 'http://old', 1);"
        "CREATE TABLE scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  action INTEGER "
        "NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  radio_station_id INTEGER DEFAULT 0,  "
        "scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  enabled INTEGER DEFAULT 1,  last_run "
        "INTEGER DEFAULT 0);"
        "INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time) VALUES ('E', 0, 0, "
        "'/a', 5);");
    ASSERT_TRUE(OpenDatabaseAt(path_));
    auto favs = ListRadioFavorites();
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0].sortOrder, 0);
    auto events = ListScheduledEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].duration, 0);
    EXPECT_EQ(events[0].stopAction, 0);
    // A current database opens again without trouble.
    CloseDatabase();
    // A second open of the now current layout must not try to add the columns again.
    ASSERT_TRUE(OpenDatabaseAt(path_));
    EXPECT_EQ(ListScheduledEvents().size(), 1u);
}

TEST_F(DatabaseTest, UnusableFilesLeaveEveryOperationQuiet) {
    {
        std::ofstream junk(path_, std::ios::binary);
        // 8192 copies of one byte, so the file has no SQLite header and the open fails.
        junk << std::string(8192, '\x5a');  // not a database
    }
    EXPECT_FALSE(OpenDatabaseAt(path_));
    EXPECT_FALSE(IsDatabaseOpen());
    EXPECT_FALSE(OpenDatabaseAt(dir_ + "/missing-folder/x.db"));
    // A folder path must be refused as well.
    EXPECT_FALSE(OpenDatabaseAt(dir_));  // a folder
    // Closed: every operation gives its empty value.
    StorePosition("/a", 3.0);
    EXPECT_EQ(LoadPosition("/a"), 0.0);
    EXPECT_EQ(AddBookmark("/a", 1.0), -1);
    EXPECT_FALSE(DeleteBookmark(1));
    EXPECT_EQ(AddRadioFavorite("n", "u"), -1);
    EXPECT_FALSE(SaveRadioOrder({}));
    EXPECT_EQ(AddPodcast("n", "f", "i"), -1);
    EXPECT_EQ(AddScheduledEvent(ScheduledEvent{}), -1);
    AddSongHistory("t");
    EXPECT_TRUE(ListSongHistory().empty());
    EXPECT_TRUE(ListBookmarks().empty());
    EXPECT_TRUE(DueScheduledEvents(100).empty());
    ResetRadioOrder();
    ClearSongHistory();
}

TEST_F(DatabaseTest, PositionsAndBookmarksKeepTextExactly) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    // Multibyte UTF-8 together with quotes and SQL syntax; the path must come back byte for byte.
    const std::string odd = "/music/Bj\xC3\xB6rk \xE2\x80\x94 'quote'; DROP TABLE bookmarks;--.mp3";
    EXPECT_EQ(LoadPosition(odd), 0.0);
    StorePosition(odd, 12.5);
    // One position per path: the second store overwrites the first.
    StorePosition(odd, 42.25);  // replaces
    EXPECT_DOUBLE_EQ(LoadPosition(odd), 42.25);
    int a = AddBookmark(odd, 1.5);
    int b = AddBookmark("/b", 2.0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    auto list = ListBookmarks();
    ASSERT_EQ(list.size(), 2u);
    // The bookmark order is not assumed here, so the paths are compared as a set.
    std::set<std::string> paths{list[0].path, list[1].path};
    EXPECT_TRUE(paths.count(odd));
    EXPECT_TRUE(DeleteBookmark(a));
    ASSERT_EQ(ListBookmarks().size(), 1u);
    EXPECT_EQ(ListBookmarks()[0].id, b);
}

// A file name in another encoding is no text: it is stored as its bytes
// (a BLOB), so the file still finds its position and bookmark, and the
// database never holds invalid UTF-8.
TEST_F(DatabaseTest, PathsInAnotherEncodingKeepTheirBytesWithoutInvalidText) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    const std::string latin1 = "/music/Caf\xE9.mp3";
    const std::string utf8 = "/music/Caf\xC3\xA9.mp3";
    StorePosition(latin1, 30.0);
    StorePosition(utf8, 40.0);
    EXPECT_DOUBLE_EQ(LoadPosition(latin1), 30.0);
    EXPECT_DOUBLE_EQ(LoadPosition(utf8), 40.0);
    ASSERT_GT(AddBookmark(latin1, 5.0), 0);
    ASSERT_EQ(ListBookmarks().size(), 1u);
    EXPECT_EQ(ListBookmarks()[0].path, latin1);
    CloseDatabase();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT typeof(path) FROM file_positions UNION ALL "
                                 "SELECT typeof(path) FROM bookmarks;",
                                 -1, &s, nullptr),
              SQLITE_OK);
    std::multiset<std::string> types;
    while (sqlite3_step(s) == SQLITE_ROW) types.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    // The Latin-1 path is stored twice (one position and one bookmark) as a BLOB, and the UTF-8
    // path's position is stored as text, which gives two "blob" and one "text".
    EXPECT_EQ(types, (std::multiset<std::string>{"blob", "blob", "text"}));
}

TEST_F(DatabaseTest, FavouriteOrderNumbersNewRowsOnlyOnceSaved) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    for (const char* n : {"delta", "Alpha", "charlie", "Bravo", "echo"}) ASSERT_GT(AddRadioFavorite(n, "http://x"), 0);
    auto list = ListRadioFavorites();
    ASSERT_EQ(list.size(), 5u);
    // Before any order is saved, the list sorts by name without regard to case: Alpha, Bravo,
    // charlie, delta, echo.
    EXPECT_EQ(list[0].name, "Alpha");  // alphabetical ignoring case while unordered
    EXPECT_EQ(list[4].name, "echo");
    std::reverse(list.begin(), list.end());
    // After the reversed order is saved, echo comes first.
    ASSERT_TRUE(SaveRadioOrder(list));
    int added = AddRadioFavorite("aardvark", "http://y");
    list = ListRadioFavorites();
    EXPECT_EQ(list.front().name, "echo");
    EXPECT_EQ(list.back().id, added);
    // A row added after a save is placed last and numbered 6, after the five saved rows.
    EXPECT_EQ(list.back().sortOrder, 6);
    ResetRadioOrder();
    int afterReset = AddRadioFavorite("zulu", "http://z");
    list = ListRadioFavorites();
    // Once reset, every row has order 0, so the list is alphabetical again: aardvark first and
    // zulu last, and a new row gets 0.
    EXPECT_EQ(list.front().name, "aardvark");
    EXPECT_EQ(list.back().id, afterReset);
    EXPECT_EQ(list.back().sortOrder, 0);
    EXPECT_TRUE(RenameRadioFavorite(afterReset, "Zed", "http://zz"));
    EXPECT_EQ(ListRadioFavorites().back().url, "http://zz");
    EXPECT_TRUE(DeleteRadioFavorite(afterReset));
    EXPECT_EQ(ListRadioFavorites().size(), 6u);
}

TEST_F(DatabaseTest, PodcastFeedIsUniqueAndOrderWorks) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    int a = AddPodcast("B show", "http://feed/1", "http://img");
    ASSERT_GT(a, 0);
    // A feed URL that is already subscribed is refused with -1, whatever name comes with it.
    EXPECT_EQ(AddPodcast("Other name", "http://feed/1", ""), -1);
    EXPECT_EQ(ListPodcasts().size(), 1u);
    int b = AddPodcast("a show", "http://feed/2", "");
    auto list = ListPodcasts();
    ASSERT_EQ(list.size(), 2u);
    // Unordered podcasts sort by name ignoring case, so "a show" comes before "B show".
    EXPECT_EQ(list[0].id, b);
    EXPECT_EQ(list[1].imageUrl, "http://img");
    std::swap(list[0], list[1]);
    ASSERT_TRUE(SavePodcastOrder(list));
    EXPECT_EQ(ListPodcasts()[0].id, a);
    EXPECT_EQ(AddPodcast("c", "http://feed/3", ""), b + 1);
    // The new row comes after the two saved ones with order 3, and its id is the next one after b.
    EXPECT_EQ(ListPodcasts().back().sortOrder, 3);
    EXPECT_TRUE(TouchPodcast(a));
    EXPECT_TRUE(DeletePodcast(a));
    ResetPodcastOrder();
    for (const auto& p : ListPodcasts()) EXPECT_EQ(p.sortOrder, 0);
}

TEST_F(DatabaseTest, ScheduledEventsRoundTripAndDueRule) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    ScheduledEvent e;
    e.name = "Morning";
    e.action = 2;
    e.sourceType = 1;
    e.sourcePath = "http://radio";
    e.radioStationId = 7;
    e.scheduledTime = 1000;
    e.repeatType = 1;
    e.enabled = true;
    e.duration = 30;
    e.stopAction = 2;
    int id = AddScheduledEvent(e);
    ASSERT_GT(id, 0);
    ScheduledEvent later = e;
    later.name = "Later";
    later.scheduledTime = 5000;
    int id2 = AddScheduledEvent(later);
    auto all = ListScheduledEvents();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, id);
    EXPECT_EQ(all[0].sourcePath, "http://radio");
    EXPECT_EQ(all[0].radioStationId, 7);
    EXPECT_EQ(all[0].duration, 30);
    EXPECT_EQ(all[0].stopAction, 2);
    EXPECT_EQ(all[0].lastRun, 0);

    // The due rule as traced here: an event at time 1000 is not due at 999 and is due at 1000.
    EXPECT_EQ(DueScheduledEvents(999).size(), 0u);
    ASSERT_EQ(DueScheduledEvents(1000).size(), 1u);
    EXPECT_TRUE(SetEventLastRun(id, 1000));
    // Once lastRun is 1000, the event is not due at 2000. Moving its time to 1500, after lastRun,
    // makes it due again, and disabling it takes it out. The later event at 5000 is never due at
    // 2000.
    EXPECT_EQ(DueScheduledEvents(2000).size(), 0u);  // ran since its time
    EXPECT_TRUE(SetEventTime(id, 1500));
    EXPECT_EQ(DueScheduledEvents(2000).size(), 1u);
    EXPECT_TRUE(SetEventEnabled(id, false));
    EXPECT_EQ(DueScheduledEvents(2000).size(), 0u);

    later.name = "Renamed";
    later.duration = 5;
    EXPECT_TRUE(UpdateScheduledEvent(id2, later));
    EXPECT_EQ(ListScheduledEvents()[1].name, "Renamed");
    EXPECT_TRUE(DeleteScheduledEvent(id2));
    EXPECT_EQ(ListScheduledEvents().size(), 1u);
}

TEST_F(DatabaseTest, SongHistorySkipsRepeatsAndKeepsTheNewestHundred) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    // The empty title is ignored. Of "A", "A", "B", "A" only the second "A" is dropped, because it
    // repeats the latest entry; the last "A" follows "B" and is kept, so the newest-first list
    // reads A, B, A.
    AddSongHistory("");
    AddSongHistory("A");
    AddSongHistory("A");
    AddSongHistory("B");
    AddSongHistory("A");
    auto h = ListSongHistory();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].title, "A");
    EXPECT_EQ(h[1].title, "B");
    ClearSongHistory();
    // With 101 titles the oldest, "Song 0", is deleted, leaving Song 100 down to Song 1.
    for (int i = 0; i < 101; ++i) AddSongHistory("Song " + std::to_string(i));
    h = ListSongHistory();
    ASSERT_EQ(h.size(), 100u);
    EXPECT_EQ(h.front().title, "Song 100");
    EXPECT_EQ(h.back().title, "Song 1");
    EXPECT_EQ(Count("song_history"), 100);  // trimmed in the file, not only in the list

    // Titles are stored as one line of valid UTF-8.
    ClearSongHistory();
    // The Latin-1 é becomes UTF-8 and the CR, LF and 0x01 leave a single space. The 5000-character
    // title is cut to kSongTitleMaxChars and, being the newest, comes first.
    AddSongHistory("Caf\xE9\r\n\x01 Song");
    AddSongHistory(std::string(5000, 'x'));
    h = ListSongHistory();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].title, "Caf\xC3\xA9 Song");
    EXPECT_EQ(h[0].title, std::string(kSongTitleMaxChars, 'x'));
}

TEST(DatabasePath, InstalledCopyUsesTheDataFolder) {
    // An installed copy with a data folder stores the database in a Tunelark folder under it. A
    // portable copy, or an installed one with no data folder, stores it in the program folder.
    EXPECT_EQ(DatabasePathFor("/opt/tl", "/home/u/.local/share", true), "/home/u/.local/share/Tunelark/Tunelark.db");
    EXPECT_EQ(DatabasePathFor("/opt/tl", "/home/u/.local/share", false), "/opt/tl/Tunelark.db");
    EXPECT_EQ(DatabasePathFor("/opt/tl", "", true), "/opt/tl/Tunelark.db");
}

TEST_F(DatabaseTest, ALockedFileFailsAWriteSoonAndSaysWhy) {
    ASSERT_TRUE(OpenDatabaseAt(path_));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on this second connection, so every write through the
    // module must fail and report Busy until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    struct Write {
        const char* what;
        std::function<bool()> run;
    };
    const std::vector<Write> writes = {
        {"bookmark", [] { return AddBookmark("/a.mp3", 1.0) >= 0; }},
        {"favourite", [] { return AddRadioFavorite("R", "http://r") >= 0; }},
        {"subscription", [] { return AddPodcast("P", "http://p", "") >= 0; }},
        {"event", [] { return AddScheduledEvent(ScheduledEvent{}) >= 0; }},
        {"order", [] { return SaveRadioOrder({RadioFavorite{}}); }},
    };
    for (const Write& w : writes) {
        EXPECT_FALSE(w.run()) << w.what;
        EXPECT_EQ(LastDbFailure(), DbFailure::Busy) << w.what;
    }
    EXPECT_EQ(DbWriteFailedText("save the bookmark"), "Could not save the bookmark: the database is busy.");
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // With the lock released each write succeeds, and the last failure goes back to None.
    for (const Write& w : writes) EXPECT_TRUE(w.run()) << w.what;
    EXPECT_EQ(LastDbFailure(), DbFailure::None);

    // Closed: said as such.
    CloseDatabase();
    EXPECT_LT(AddBookmark("/a.mp3", 1.0), 0);
    EXPECT_EQ(DbWriteFailedText("save the bookmark"), "Could not save the bookmark: the database is not open.");
}

TEST_F(DatabaseTest, TheFileIsTheOwnersAloneAndTheFolderKeepsItsMode) {
    ::chmod(dir_.c_str(), 0755);
    // Under umask 022 a new file would be 0644, so the 0600 checked below has to be set by the
    // module for both the database and its -wal file, while the folder keeps the 0755 given above.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(OpenDatabaseAt(path_));
    ::umask(old);
    ASSERT_GE(AddBookmark("/a.mp3", 1.0), 0);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((path_ + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace tl
