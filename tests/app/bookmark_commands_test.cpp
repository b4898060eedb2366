// Bookmarks and song history in the running engine: adding, jumping (to the
// current entry, to a file elsewhere, to a file that is gone), the keys of
// the Bookmarks list, and copy and clear of the history.

#include <sqlite3.h>

#include <cstdio>

#include "app/bookmark_commands.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "fixtures/http_server.h"

namespace tl::test {
namespace {

class BookmarkCommandsTest : public EngineTest {
protected:
    // Returns -1.0 when there is no tempo processor or it is not active, a value that no
    // EXPECT_NEAR against a real position accepts.
    double Position() {
        TempoProcessor* p = CurrentTempoProcessor();
        return p != nullptr && p->IsActive() ? p->GetPosition() : -1.0;
    }
};

// Before any entry plays, the command speaks nothing and stores nothing; only with a current entry
// is a bookmark stored at the played position.
TEST_F(BookmarkCommandsTest, AddingNeedsACurrentEntry) {
    AddBookmarkCommand();
    Pump();
    EXPECT_TRUE(speech->said.empty());
    EXPECT_TRUE(ListBookmarks().empty());

    const std::string a = Tone(20.0, "a");
    ThePlaylist().entries = {a};
    PlayIndex(0, true);
    SeekTo(7.0);
    AddBookmarkCommand();
    Pump();
    EXPECT_EQ(speech->Last(), "Bookmark added");
    const auto marks = ListBookmarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].path, a);
    EXPECT_NEAR(marks[0].position, 7.0, 0.3);
}

TEST_F(BookmarkCommandsTest, ALockedDatabaseSaysTheBookmarkWasNotSaved) {
    const std::string a = Tone(20.0, "a");
    ThePlaylist().entries = {a};
    PlayIndex(0, true);
    // Another program holds the file's write lock.
    sqlite3* other = nullptr;
    // A second connection opens the same database file, and BEGIN IMMEDIATE takes SQLite's write
    // lock on it, so the command's write meets a busy database.
    ASSERT_EQ(sqlite3_open(dir.File("tunelark.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    AddBookmarkCommand();
    Pump();
    EXPECT_EQ(speech->Last(), "Could not save the bookmark: the database is busy.");
    // After ROLLBACK releases the lock the same command succeeds, and the single bookmark shows
    // that the failed attempt stored nothing.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    AddBookmarkCommand();
    Pump();
    EXPECT_EQ(speech->Last(), "Bookmark added");
    EXPECT_EQ(ListBookmarks().size(), 1u);
}

// Positions in a seekable URL (a podcast episode on a range-serving
// server) are taken once the asynchronous open has a stream, and said.
TEST_F(BookmarkCommandsTest, UrlPositionsWaitForTheOpenStream) {
    const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 130.0, 8000, 1, "episode");
    ASSERT_FALSE(mp3.empty());
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.ServeFile("/episode.mp3", mp3, "audio/mpeg");
    const std::string url = server.Url("/episode.mp3");
    // Finishes the pending URL opens, reports the stream as opened the way the window would, then
    // pumps so the seek and its speech are carried out.
    const auto open = [&] {
        EXPECT_TRUE(FinishUrlOpens());
        OnEntryStreamOpened();  // as the window does after the open
        Pump();
    };

    Bookmark mark;
    mark.path = url;
    mark.position = 60.0;
    // JumpToBookmark returns true while the URL open is still pending; the seek waits for the
    // stream.
    ASSERT_TRUE(JumpToBookmark(mark));
    EXPECT_TRUE(UrlOpenPending());
    open();
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_NEAR(Position(), 60.0, 1.0);
    // Positions are spoken as minutes and seconds: 60 s is "1:00", 90 s is "1:30" and 75 s is
    // "1:15".
    EXPECT_EQ(speech->Last(), "Jumped to 1:00");
    OnEntryStreamOpened();  // a late message for the same stream changes nothing
    EXPECT_NEAR(Position(), 60.0, 1.0);

    // The same URL while it plays: only a seek.
    mark.position = 90.0;
    ASSERT_TRUE(JumpToBookmark(mark));
    Pump();
    EXPECT_NEAR(Position(), 90.0, 1.0);
    EXPECT_EQ(speech->Last(), "Jumped to 1:30");

    // A remembered position of a long URL entry resumes it.
    Stop();
    TheSettings().rememberPosMinutes = 1;
    // The stored 75 s is what playing the URL entry resumes from once its stream opens.
    StorePosition(url, 75.0);
    ThePlaylist().entries = {Tone(5.0, "other"), url};
    ThePlaylist().currentIndex = 0;
    PlayIndex(1, true);
    open();
    EXPECT_NEAR(Position(), 75.0, 1.0);
    EXPECT_EQ(speech->Last(), "Resumed at 1:15");
}

// The paused entry is b; jumping to b keeps the same output stream and its paused state, moves
// only the position, and leaves both playlist entries in place.
TEST_F(BookmarkCommandsTest, JumpToTheCurrentEntryOnlySeeksEvenWhenPaused) {
    const std::string a = Tone(20.0, "a"), b = Tone(20.0, "b");
    ThePlaylist().entries = {a, b};
    PlayIndex(1, true);
    Pause();
    const HSTREAM stream = TheEngine().outputStream;
    Bookmark mark;
    mark.path = b;
    mark.position = 12.0;
    ASSERT_TRUE(JumpToBookmark(mark));
    EXPECT_EQ(TheEngine().outputStream, stream);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    EXPECT_NEAR(Position(), 12.0, 0.1);
    EXPECT_EQ(ThePlaylist().Count(), 2);
}

TEST_F(BookmarkCommandsTest, JumpElsewhereFindsTheEntryOrPlaysTheFileAlone) {
    const std::string a = Tone(20.0, "a"), b = Tone(20.0, "b"), c = Tone(20.0, "c");
    ThePlaylist().entries = {a, b};
    PlayIndex(0, true);
    Bookmark mark;
    mark.path = b;
    mark.position = 5.0;
    ASSERT_TRUE(JumpToBookmark(mark));
    // b is already in the playlist, so the jump selects index 1 rather than adding it.
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    EXPECT_NEAR(Position(), 5.0, 0.3);

    mark.path = c;
    mark.position = 9.0;
    ASSERT_TRUE(JumpToBookmark(mark));
    // c is in no entry, so the playlist is replaced by c alone, at index 0.
    ASSERT_EQ(ThePlaylist().Count(), 1);
    EXPECT_EQ(ThePlaylist().entries[0], c);
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_NEAR(Position(), 9.0, 0.3);
}

TEST_F(BookmarkCommandsTest, AMissingFileIsSaidAndNothingIsLost) {
    const std::string a = Tone(20.0, "a"), gone = Tone(5.0, "gone");
    // AddBookmark returns the new id, negative on failure; the file is removed only after the
    // bookmark exists.
    const int id = AddBookmark(gone, 2.0);
    ASSERT_GE(id, 0);
    std::remove(gone.c_str());
    ThePlaylist().entries = {a};
    PlayIndex(0, true);

    BookmarkListModel model(ListBookmarks(), "");
    // With one bookmark listed, Enter acts on the removed file's bookmark.
    const BookmarkKeyResult r = RunBookmarkKey(model, BookmarkKey::Enter);
    EXPECT_FALSE(r.close);  // the dialog stays for the user to remove it
    // The message box names the missing path and says the bookmark is kept; the playlist and the
    // stored bookmarks are untouched.
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_NE(fake.host.messageBoxes[0].text.find(gone), std::string::npos);
    EXPECT_NE(fake.host.messageBoxes[0].text.find("The bookmark is kept."), std::string::npos);
    ASSERT_EQ(ThePlaylist().Count(), 1);
    EXPECT_EQ(ThePlaylist().entries[0], a);
    EXPECT_EQ(ListBookmarks().size(), 1u);

    // Delete removes the bookmark and asks the dialog to refill without closing it.
    const BookmarkKeyResult d = RunBookmarkKey(model, BookmarkKey::Delete);
    EXPECT_TRUE(d.refill);
    EXPECT_FALSE(d.close);
    Pump();
    EXPECT_EQ(speech->Last(), "Bookmark removed");
    EXPECT_TRUE(ListBookmarks().empty());
    EXPECT_TRUE(RunBookmarkKey(model, BookmarkKey::Escape).close);
    // With the list empty, Delete has nothing to act on and asks for no refill.
    EXPECT_FALSE(RunBookmarkKey(model, BookmarkKey::Delete).refill);  // nothing left to remove
}

TEST_F(BookmarkCommandsTest, HistoryCopyAndClear) {
    SongHistoryModel model;
    model.Load();
    // With an empty history, copying speaks nothing and leaves the clipboard empty.
    CopySelectedSong(model);  // empty history: nothing happens
    Pump();
    EXPECT_TRUE(speech->said.empty());
    EXPECT_EQ(fake.host.clipboardText, "");

    // The BEL control character (\x07) in the stored title is missing from the copied text, while
    // the non-ASCII letters are kept.
    AddSongHistory("Ünïcode\x07 Song");
    model.Load();
    CopySelectedSong(model);
    Pump();
    EXPECT_EQ(fake.host.clipboardText, "Ünïcode Song");
    EXPECT_EQ(speech->Last(), "Song copied");

    // Answers are used in order: IDNO to the first question keeps the history, and IDYES to the
    // second clears both the database and the model's entries.
    fake.host.messageBoxAnswers = {IDNO, IDYES};
    EXPECT_FALSE(AskClearSongHistory(model));
    EXPECT_EQ(ListSongHistory().size(), 1u);
    EXPECT_TRUE(AskClearSongHistory(model));
    EXPECT_TRUE(ListSongHistory().empty());
    EXPECT_TRUE(model.Entries().empty());
    ASSERT_EQ(fake.host.messageBoxes.size(), 2u);
    EXPECT_EQ(fake.host.messageBoxes[0].text, "Clear all song history?");
    EXPECT_EQ(fake.host.messageBoxes[0].caption, "Song History");
    EXPECT_EQ(fake.host.messageBoxes[0].style, MB_YESNO | MB_ICONQUESTION);
}

}  // namespace
}  // namespace tl::test
