// Add Folder, Save and paste through the window host, speech and playback.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "playlist/playlist_manager.h"
#include "playlist/temp_tree.h"

namespace tl {
namespace {

using test::TempTree;

// The fixture routes speech into the shared log, with speech enabled, and clears the global
// playlist both before and after each test so that no entries carry between tests.
class PlaylistCommandsTest : public ::testing::Test {
protected:
    PlaylistCommandsTest() {
        SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(speech));
        EnableSpeech();
        ThePlaylist().Clear();
    }
    ~PlaylistCommandsTest() override {
        ShutdownSpeech();
        SetSpeechKit(nullptr);
        ThePlaylist().Clear();
    }
    // What the user finally hears of the queued reports.
    std::string Spoken() {
        // Posted messages are replayed, and each WMU_SPEAK flushes the speech queue; only the last
        // utterance is returned, so earlier reports that were replaced do not count.
        fake.host.Pump([](const test::PostedMessage& m) {
            if (m.msg == WMU_SPEAK) FlushSpeech();
        });
        return speech->Last();
    }

    // The fake host answers folder pickers, save dialogs and message boxes, and supplies the
    // clipboard; a picker with no queued answer acts as cancelled.
    test::ScopedFakeHost fake;
    std::shared_ptr<test::SpeechLog> speech = std::make_shared<test::SpeechLog>();
    TempTree tree;
};

TEST_F(PlaylistCommandsTest, AddFolderReplacesThePlaylistWithTheSortedTree) {
    tree.File("A/b.MP3");
    tree.File("A/a.txt");
    tree.File("A/Sub/c.flac");
    ThePlaylist().entries = {"/old.mp3"};
    fake.host.folderAnswers.push_back(tree.Path("A"));
    AddFolder();
    // The order is ordinal, as in SortedFolderTree: "Sub" sorts before "b.MP3", and a.txt is
    // dropped.
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{tree.Path("A/Sub/c.flac"), tree.Path("A/b.MP3")}));
    EXPECT_EQ(Spoken(), "2 files loaded");  // after whatever playback said
}

TEST_F(PlaylistCommandsTest, AddFolderPickerStartsInTheMusicFolderOrTheHome) {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A missing variable is saved as an empty string; the two variables are pointed into the tree
    // for the duration of the test.
    const std::string savedHome = home ? home : "", savedConfig = config ? config : "";
    ::setenv("HOME", tree.Root().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tree.Path(".config").c_str(), 1);
    // No answers are queued, so both pickers are cancelled; only their start folders are recorded.
    AddFolder();  // no ~/Music yet: the home
    tree.Folder("Music");
    AddFolder();
    ::setenv("HOME", savedHome.c_str(), 1);
    if (config) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(fake.host.folderStarts, (std::vector<std::string>{tree.Root(), tree.Path("Music")}));
}

TEST_F(PlaylistCommandsTest, FolderOpenedFromOutsideGivesItsSortedTree) {
    // "tunelark SomeFolder", or a folder handed to the running instance.
    tree.File("Album/02 b.mp3");
    tree.File("Album/01 a.mp3");
    tree.File("Album/cover.jpg");
    std::vector<std::string> list = {"/first.mp3"};
    // The trailing slash is accepted, cover.jpg is skipped, and the folder's files are appended
    // after the existing entry in name order.
    AppendOpenedPath(list, tree.Path("Album") + "/");
    EXPECT_EQ(list, (std::vector<std::string>{"/first.mp3", tree.Path("Album/01 a.mp3"), tree.Path("Album/02 b.mp3")}));
}

TEST_F(PlaylistCommandsTest, AddFolderWithoutAudioOrCancelledKeepsThePlaylist) {
    tree.File("docs/a.txt");
    ThePlaylist().entries = {"/old.mp3"};
    ThePlaylist().currentIndex = 0;
    // With no answer queued the picker counts as cancelled and nothing is said.
    AddFolder();  // picker cancelled
    EXPECT_EQ(Spoken(), "");
    fake.host.folderAnswers.push_back(tree.Path("docs"));
    AddFolder();
    EXPECT_EQ(Spoken(), "No audio files found");
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{"/old.mp3"});
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
}

TEST_F(PlaylistCommandsTest, SaveWritesTheFileOrSaysWhyNot) {
    // An empty playlist gets an information box and never opens the save dialog.
    SavePlaylist();
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].text, "Playlist is empty.");
    EXPECT_EQ(fake.host.messageBoxes[0].caption, "Save Playlist");
    EXPECT_EQ(fake.host.messageBoxes[0].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(fake.host.fileDialogs.empty());

    ThePlaylist().entries = {"/m/a.mp3", "http://radio.example/live"};
    fake.host.saveFileAnswers.push_back(tree.Path("out.m3u8"));
    SavePlaylist();
    ASSERT_EQ(fake.host.fileDialogs.size(), 1u);
    EXPECT_EQ(fake.host.fileDialogs[0].defaultName, "playlist.m3u");
    EXPECT_EQ(fake.host.fileDialogs[0].defaultExt, "m3u");
    ASSERT_EQ(fake.host.fileDialogs[0].filters.size(), 3u);
    EXPECT_EQ(fake.host.fileDialogs[0].filters[1].patterns, "*.m3u8");
    EXPECT_EQ(ReadPlaylistFile(tree.Path("out.m3u8")), ThePlaylist().entries);
    EXPECT_EQ(Spoken(), "Playlist saved");

    // A cancelled dialog shows no message box.
    SavePlaylist();  // cancelled: nothing
    EXPECT_EQ(fake.host.messageBoxes.size(), 1u);

    // A target inside a folder that does not exist makes the save fail and shows the error box.
    fake.host.saveFileAnswers.push_back(tree.Path("missing/out.m3u"));
    SavePlaylist();
    ASSERT_EQ(fake.host.messageBoxes.size(), 2u);
    EXPECT_EQ(fake.host.messageBoxes[1].text, "Failed to save playlist.");
    EXPECT_EQ(fake.host.messageBoxes[1].caption, "Error");
    EXPECT_EQ(fake.host.messageBoxes[1].style, MB_OK | MB_ICONERROR);
}

TEST_F(PlaylistCommandsTest, PasteTakesCopiedFilesBeforeText) {
    const std::string song = tree.File("x.Mp3");
    ThePlaylist().entries = {"/a.mp3", "/b.mp3"};
    PlaylistManagerModel model(ThePlaylist());
    // With row 0 set in the view state, the pasted file is inserted right after /a.mp3.
    model.SetViewState({0}, 0);

    fake.host.clipboardText = "not a path";
    // Text that is neither a URL nor an existing path adds nothing: no refresh and no speech.
    PlaylistKeyResult r = RunPlaylistKey(model, PlaylistKey::Paste);
    EXPECT_EQ(r.refresh, PlaylistKeyResult::Refresh::None);
    EXPECT_EQ(Spoken(), "");

    // Copied files win over the URL text on the clipboard, as in ClipboardEntriesFrom.
    fake.host.clipboardFiles = {song};
    fake.host.clipboardText = "http://radio.example/live";
    RunPlaylistKey(model, PlaylistKey::Paste);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{"/a.mp3", song, "/b.mp3"}));
    EXPECT_EQ(Spoken(), "1 files pasted");
}

}  // namespace
}  // namespace tl
