#include "playlist/playlist_manager.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

using Refresh = PlaylistKeyResult::Refresh;

Playlist Numbered(int count, int current) {
    Playlist p;
    for (int i = 0; i < count; ++i) p.entries.push_back("/m/" + std::to_string(i) + ".mp3");
    p.currentIndex = current;
    return p;
}

TEST(PlaylistLineTextTest, NumberAndName) {
    EXPECT_EQ(PlaylistLineText("/music/a b.mp3", 0), "1. a b.mp3");
    EXPECT_EQ(PlaylistLineText("C:\\old\\song.mp3", 9), "10. song.mp3");
    EXPECT_EQ(PlaylistLineText("http://radio.example:8000/live", 1), "2. live");
    EXPECT_EQ(PlaylistLineText("http://radio.example:8000/", 1), "2. http://radio.example:8000/");
    // At most 511 characters, cut between characters.
    std::string longName = "/";
    for (int i = 0; i < 600; ++i) longName += "\xC3\xA9";
    const std::string line = PlaylistLineText(longName, 0);
    EXPECT_EQ(line, "1. " + longName.substr(1, 508 * 2));
}

TEST(PlaylistManagerModelTest, OpensOnTheCurrentEntry) {
    Playlist p = Numbered(5, 3);
    PlaylistManagerModel m(p);
    EXPECT_EQ(m.Selected(), std::vector<int>{3});
    EXPECT_EQ(m.Caret(), 3);
    EXPECT_EQ(m.Lines().at(3), "4. 3.mp3");
    Playlist none = Numbered(2, -1);
    EXPECT_TRUE(PlaylistManagerModel(none).Selected().empty());
}

// Delete: removed lines, the new current index, the line selected after.
struct DeleteCase {
    int count;
    int current;
    std::vector<int> selected;
    std::vector<std::string> remaining;
    int newCurrent;
    int selectedAfter;
    const char* speech;
};

TEST(PlaylistManagerModelTest, DeleteKeepsTheCurrentEntryRight) {
    const DeleteCase cases[] = {
        {6, 3, {2, 4}, {"0", "1", "3", "5"}, 2, 2, "2 removed"},
        {6, 3, {3}, {"0", "1", "2", "4", "5"}, -1, 3, "1 removed"},      // playing entry removed
        {6, -1, {4, 5}, {"0", "1", "2", "3"}, -1, 3, "2 removed"},       // last lines: last line selected
        {3, 1, {0, 1, 2}, {}, -1, -1, "3 removed"},
        {4, 0, {}, {"0", "1", "2", "3"}, 0, -1, ""},                     // nothing selected: nothing happens
    };
    for (const auto& c : cases) {
        Playlist p = Numbered(c.count, c.current);
        PlaylistManagerModel m(p);
        m.SetViewState(c.selected, c.selected.empty() ? -1 : c.selected.front());
        const PlaylistKeyResult r = m.OnKey(PlaylistKey::Delete);
        std::vector<std::string> remaining;
        for (const auto& e : p.entries) remaining.push_back(e.substr(3, e.size() - 7));
        EXPECT_EQ(remaining, c.remaining) << c.speech;
        EXPECT_EQ(p.currentIndex, c.newCurrent) << c.speech;
        EXPECT_EQ(m.Caret(), c.selectedAfter) << c.speech;
        EXPECT_EQ(r.speech, c.speech);
        EXPECT_EQ(r.refresh, c.selected.empty() ? Refresh::None : Refresh::Removed);
        EXPECT_EQ(r.removedRows, c.selected);
        EXPECT_FALSE(r.close);
    }
}

// On a long list a delete names only the lines removed: the view changes
// those rows and nothing else.
TEST(PlaylistManagerModelTest, DeleteOnALongListTouchesOnlyTheRemovedRow) {
    Playlist p = Numbered(100000, 70000);
    PlaylistManagerModel m(p);
    m.SetViewState({50000}, 50000);
    const PlaylistKeyResult r = m.OnKey(PlaylistKey::Delete);
    EXPECT_EQ(r.refresh, Refresh::Removed);
    EXPECT_EQ(r.removedRows, std::vector<int>{50000});
    EXPECT_EQ(p.Count(), 99999);
    EXPECT_EQ(p.currentIndex, 69999);
    EXPECT_EQ(m.LineText(50000), "50001. 50001.mp3");  // the next entry, numbered by its new place
    EXPECT_EQ(m.Selected(), std::vector<int>{50000});
}

TEST(PlaylistManagerModelTest, MovesKeepSelectionAndCurrentFollows) {
    Playlist p = Numbered(6, 1);
    PlaylistManagerModel m(p);
    m.SetViewState({2, 3, 4}, 3);
    PlaylistKeyResult r = m.OnKey(PlaylistKey::MoveUp);
    EXPECT_EQ(p.entries, (std::vector<std::string>{"/m/0.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/1.mp3",
                                                   "/m/5.mp3"}));
    EXPECT_EQ(p.currentIndex, 4);  // the playing entry was passed by the moved ones
    EXPECT_EQ(m.Selected(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m.Caret(), 1);
    EXPECT_EQ(r.refresh, Refresh::Rows);
    EXPECT_EQ(r.firstRow, 1);
    EXPECT_EQ(r.lastRow, 4);

    r = m.OnKey(PlaylistKey::MoveUp);
    EXPECT_EQ(m.Selected(), (std::vector<int>{0, 1, 2}));
    r = m.OnKey(PlaylistKey::MoveUp);  // line 0 selected: nothing
    EXPECT_EQ(r.refresh, Refresh::None);
    EXPECT_EQ(m.Selected(), (std::vector<int>{0, 1, 2}));

    // Non-adjacent lines down; the playing entry moves with its line.
    m.SetViewState({3, 5}, 3);
    EXPECT_EQ(m.OnKey(PlaylistKey::MoveDown).refresh, Refresh::None);  // last line selected
    m.SetViewState({1, 4}, 4);
    p.currentIndex = 4;
    r = m.OnKey(PlaylistKey::MoveDown);
    EXPECT_EQ(p.currentIndex, 5);
    EXPECT_EQ(m.Selected(), (std::vector<int>{2, 5}));
    EXPECT_EQ(m.Caret(), 2);
    EXPECT_EQ(r.firstRow, 1);
    EXPECT_EQ(r.lastRow, 5);
}

TEST(PlaylistManagerModelTest, PasteInsertsAfterTheCurrentLine) {
    Playlist p = Numbered(4, 2);
    PlaylistManagerModel m(p);
    m.SetViewState({1}, 1);
    PlaylistKeyResult r = m.Paste({"/new/a.mp3", "http://s.example/b"});
    EXPECT_EQ(p.entries.at(2), "/new/a.mp3");
    EXPECT_EQ(p.entries.at(3), "http://s.example/b");
    EXPECT_EQ(p.currentIndex, 4);  // the playing entry moved down
    EXPECT_EQ(m.Caret(), 2);
    EXPECT_EQ(r.speech, "2 files pasted");
    EXPECT_EQ(r.refresh, Refresh::Inserted);
    EXPECT_EQ(r.firstRow, 2);
    EXPECT_EQ(r.lastRow, 3);

    // Without a current line the entries go to the end; the current index
    // before the insertion point stays.
    m.SetViewState({}, -1);
    r = m.Paste({"/end.mp3"});
    EXPECT_EQ(p.entries.back(), "/end.mp3");
    EXPECT_EQ(p.currentIndex, 4);
    EXPECT_EQ(m.Caret(), 6);

    // Nothing usable on the clipboard: nothing changes, nothing is said.
    r = m.Paste({});
    EXPECT_EQ(p.Count(), 7);
    EXPECT_TRUE(r.speech.empty());
    EXPECT_EQ(r.refresh, Refresh::None);
}

TEST(PlaylistManagerModelTest, EnterEscapeSelectAllAndFollow) {
    Playlist empty;
    PlaylistManagerModel e(empty);
    PlaylistKeyResult r = e.OnKey(PlaylistKey::Enter);
    EXPECT_EQ(r.playIndex, -1);
    EXPECT_FALSE(r.close);

    Playlist p = Numbered(3, 0);
    PlaylistManagerModel m(p);
    m.SetViewState({0, 2}, 2);
    r = m.OnKey(PlaylistKey::Enter);
    EXPECT_EQ(r.playIndex, 2);
    EXPECT_TRUE(r.close);
    EXPECT_EQ(m.Activate().playIndex, 2);
    EXPECT_TRUE(m.OnKey(PlaylistKey::Escape).close);

    r = m.OnKey(PlaylistKey::SelectAll);
    EXPECT_EQ(r.refresh, Refresh::Selection);
    EXPECT_EQ(m.Selected(), (std::vector<int>{0, 1, 2}));

    p.currentIndex = 1;
    EXPECT_FALSE(m.FollowTrack(false));
    EXPECT_EQ(m.Selected().size(), 3u);
    EXPECT_TRUE(m.FollowTrack(true));
    EXPECT_EQ(m.Selected(), std::vector<int>{1});
    EXPECT_EQ(m.Caret(), 1);
    p.currentIndex = -1;
    EXPECT_FALSE(m.FollowTrack(true));

    // View state from the list is cleaned: duplicates, order, out of range.
    m.SetViewState({2, 7, 0, 2, -1}, 9);
    EXPECT_EQ(m.Selected(), (std::vector<int>{0, 2}));
    EXPECT_EQ(m.Caret(), -1);
}

}  // namespace
}  // namespace tl
