// The list models of the Bookmarks and Song History dialogs over a real
// database: display texts, the "Current file" filter, removing lines, and
// the clean form of captured titles.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "db/bookmark_list.h"
#include "db/database.h"
#include "db/song_history_list.h"

namespace tl {
namespace {

class ListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tl-lists-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_TRUE(OpenDatabaseAt(dir_ + "/t.db"));
    }
    void TearDown() override {
        CloseDatabase();
        for (const char* f : {"/t.db", "/t.db-wal", "/t.db-shm"}) std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

TEST(BookmarkText, NameAndPositionOfTheBookmark) {
    const struct {
        const char* path;
        double seconds;
        const char* text;
    } cases[] = {
        {"/music/book/ch1.mp3", 75.9, "ch1.mp3 @ 1:15"},
        {"/music/long.m4b", 3725.0, "long.m4b @ 1:02:05"},
        {"C:\\old\\win.mp3", 0.0, "win.mp3 @ 0:00"},
        {"plain", -3.0, "plain @ 0:00"},
        {"http://radio.example/stream", 59.99, "stream @ 0:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(BookmarkDisplayText(c.path, c.seconds), c.text) << c.path;
    EXPECT_TRUE(SameLocation("HTTP://Radio.Example/a", "http://radio.example/A"));
    EXPECT_FALSE(SameLocation("/music/A.mp3", "/music/a.mp3"));  // file names are case-sensitive
}

TEST_F(ListsTest, CurrentFileFilterAndDeletingLines) {
    const int a1 = AddBookmark("/m/a.mp3", 10);
    const int b1 = AddBookmark("/m/b.mp3", 20);
    const int a2 = AddBookmark("/m/a.mp3", 30);
    ASSERT_GE(a1, 0);
    ASSERT_GE(b1, 0);
    ASSERT_GE(a2, 0);
    // Same creation second: ListBookmarks keeps them in an order of its own;
    // the filter keeps that order.
    BookmarkListModel model(ListBookmarks(), "/m/a.mp3");
    EXPECT_EQ(model.GetFilter(), BookmarkListModel::kCurrentFile);
    ASSERT_EQ(model.Shown().size(), 2u);
    for (const Bookmark& b : model.Shown()) EXPECT_EQ(b.path, "/m/a.mp3");
    EXPECT_EQ(model.Selection(), 0);

    model.SetFilter(BookmarkListModel::kAll);
    EXPECT_EQ(model.Lines().size(), 3u);
    // Deleting the last line selects the new last one.
    model.Select(2);
    const int lastId = model.Selected()->id;
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(model.Selection(), 1);
    for (const Bookmark& b : ListBookmarks()) EXPECT_NE(b.id, lastId);
    // A middle line: the same line number stays selected.
    model.Select(0);
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(model.Selection(), 0);
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(model.Selection(), -1);
    EXPECT_EQ(model.Selected(), nullptr);
    EXPECT_FALSE(model.DeleteSelected());
    EXPECT_TRUE(ListBookmarks().empty());
    // A deleted bookmark stays out of the other filter too.
    model.SetFilter(BookmarkListModel::kCurrentFile);
    EXPECT_TRUE(model.Shown().empty());
}

TEST_F(ListsTest, NoCurrentFileStartsOnAllBookmarks) {
    AddBookmark("/m/a.mp3", 1);
    BookmarkListModel model(ListBookmarks(), "");
    EXPECT_EQ(model.GetFilter(), BookmarkListModel::kAll);
    EXPECT_EQ(model.Shown().size(), 1u);
}

TEST(HistoryTitle, CleanUtf8WhateverArrives) {
    const struct {
        std::string raw;
        std::string clean;
    } cases[] = {
        {"Björk – Jóga", "Björk – Jóga"},
        {"Bj\xF6rk \x96 J\xF3ga", "Björk – Jóga"},            // Windows-1252
        {"caf\xC3", "cafÃ"},                                   // a cut UTF-8 sequence is not UTF-8
        {"a\tb\x01" "c\x7F" "d", "a b c d"},                   // control characters
        {"x\xC2\x85y", "x y"},                                 // a C1 control in UTF-8
        {"  \t padded \r\n", "padded"},
        {"\x81", "\xEF\xBF\xBD"},                              // undefined in the code page
        {"\x01\x02", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanHistoryTitle(c.raw), c.clean) << c.raw;
}

TEST_F(ListsTest, HistoryLinesAndTheStoredTitles) {
    AddSongHistory("Artist - Song\x01");
    AddSongHistory("Artist - Song");  // the same title once cleaned: kept once
    AddSongHistory("Caf\xE9");
    SongHistoryModel model;
    model.Load();
    ASSERT_EQ(model.Entries().size(), 2u);
    EXPECT_EQ(model.Entries()[0].title, "Café");
    EXPECT_EQ(model.SelectedTitle(), "Café");
    const std::string line = model.Lines()[1];
    EXPECT_EQ(line.substr(0, line.find('\t')), "Artist - Song");
    EXPECT_EQ(line.size() - line.find('\t') - 1, std::string("2024-01-01 00:00:00").size());

    ClearSongHistory();
    model.Load();
    EXPECT_EQ(model.Selection(), -1);
    EXPECT_EQ(model.SelectedTitle(), "");
}

}  // namespace
}  // namespace tl
