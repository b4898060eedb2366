// The settings file as the program reads and writes it: every section in one
// save, effect values and recent files, and the playlist state.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "audio/effects/effect_params.h"
#include "fakes/fake_host.h"
#include "platform/ini/ini.h"
#include "platform/secrets/secrets.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {
namespace {

class SettingsIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tl_settings_io_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/Tunelark.ini";
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        secrets::SetPreferredBackend(secrets::Backend::FileKey);
        // The path is redirected before any save or load, so no test touches the file beside the
        // test binary.
        UseSettingsPath(path_);
        ResetSettings();
        // Effect parameters and the playlist are global as well, so they are reset on both sides
        // of each test together with the settings.
        ResetParamValues();
        ThePlaylist().Clear();
    }
    void TearDown() override {
        secrets::SetPreferredBackend(secrets::Backend::Auto);
        ResetSettings();
        ResetParamValues();
        ThePlaylist().Clear();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Reads the whole file in binary mode, so line endings are compared exactly as they were
    // written.
    std::string Slurp() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before any load that follows.
    void Put(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    // As a member, the fake host is in place from before SetUp until after TearDown.
    test::ScopedFakeHost host_;
    std::string dir_, path_;
};

// Both load calls are needed to rebuild everything that the first save wrote; only then can the
// second save match the first byte for byte.
TEST_F(SettingsIoTest, SaveLoadSaveGivesTheSameFile) {
    ASSERT_TRUE(SaveSettings());
    const std::string first = Slurp();
    ResetSettings();
    ResetParamValues();
    LoadSettings();
    LoadEffectSettings();
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(Slurp(), first);
    // Section order of a new file.
    const char* order[] = {"[Playback]", "[Advanced]", "[SoundTouch]", "[Speedy]", "[Signalsmith]", "[Effects]",
                           "[MIDI]",     "[YouTube]",  "[Downloads]",  "[Recording]", "[Speech]",   "[Movement]",
                           "[DSPEffects]", "[DSPParams]", "[RecentFiles]"};
    std::size_t at = 0;
    for (const char* section : order) {
        std::size_t found = first.find(section);
        ASSERT_NE(found, std::string::npos) << section;
        // found + 1 > at is the same as found >= at, so each section must appear no earlier than
        // the one before it; at starts at 0, so the first section may sit at offset 0.
        EXPECT_GT(found + 1, at) << section;
        at = found;
    }
    EXPECT_NE(first.find("Convolution=0\nConvolutionIR=\nSpatialAudio=0\n"), std::string::npos);
}

TEST_F(SettingsIoTest, EffectValuesUseTheirFormatsAndEmptyKeysKeepDefaults) {
    SetParam(kParamDx8HfRatio, 0.123f);
    SetParam(kParamEchoDelay, 450.0f);
    ASSERT_TRUE(SaveSettings());
    const std::string text = Slurp();
    // Each parameter has its own number format: the HF ratio keeps three decimals and the echo
    // delay two.
    EXPECT_NE(text.find("DX8ReverbHFRatio=0.123\n"), std::string::npos);
    EXPECT_NE(text.find("EchoDelay=450.00\n"), std::string::npos);
    // A parameter that was never set is saved with its default, 30.00 for the reverb mix.
    EXPECT_NE(text.find("ReverbMix=30.00\n"), std::string::npos);

    // The hand-written text covers one case each: an empty value, a plain number, a value far
    // above its range, and text that is not a number.
    Put("[DSPParams]\nReverbMix=\nEchoDelay=500\nCompRatio=999\nEchoMix=junk\n[DSPEffects]\nEcho=1\n");
    ResetParamValues();
    LoadEffectSettings();
    EXPECT_FLOAT_EQ(GetParamValue(kParamReverbMix), 30.0f);  // empty: built-in default
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoDelay), 500.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamCompRatio), 20.0f);  // the table's range applies
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoMix), 0.0f);     // atof of text is 0
    // Echo=1 in [DSPEffects] turns the echo group on.
    EXPECT_TRUE(IsEffectGroupEnabled(kGroupEcho));
}

TEST_F(SettingsIoTest, RecentFilesLoadSkippingBlanksAndSaveAtMostTen) {
    // File1 is empty and is skipped, so the list closes up; File10 lies past the ten slots and is
    // ignored.
    Put("[RecentFiles]\nFile0=/a.mp3\nFile1=\nFile2=/c.mp3\nFile10=/ignored.mp3\n");
    LoadEffectSettings();
    EXPECT_EQ(TheSettings().recentFiles, (std::vector<std::string>{"/a.mp3", "/c.mp3"}));
    TheSettings().recentFiles.clear();
    for (int i = 0; i < 12; ++i) TheSettings().recentFiles.push_back("/f" + std::to_string(i));
    ASSERT_TRUE(SaveSettings());
    ini::Document d;
    ASSERT_TRUE(d.Load(path_));
    const auto recent = d.ReadSection("RecentFiles");
    // Twelve entries are held, but only the first ten are written, as File0 to File9 in list
    // order.
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], (std::pair<std::string, std::string>{"File0", "/f0"}));
    EXPECT_EQ(recent[9].second, "/f9");
}

TEST_F(SettingsIoTest, SaveKeepsSectionsOfOtherModules) {
    Put("[Hotkeys]\nEnabled=1\nCount=0\n[Preset_Hall]\nReverbMix=40.00\n");
    ASSERT_TRUE(SaveSettings());
    const std::string text = Slurp();
    // The sections of other modules stay ahead of the ones that settings writes, in their original
    // order.
    EXPECT_EQ(text.rfind("[Hotkeys]\nEnabled=1\nCount=0\n[Preset_Hall]\nReverbMix=40.00\n[Playback]\n", 0), 0u);
}

TEST_F(SettingsIoTest, PlaylistStateIsBlankedWhenNotRemembered) {
    Put("[State]\nTrackCount=2\nCurrentTrack=1\nLastFile=/x.mp3\nLastPosition=12.00\n[Playlist]\nTrack0=/a\nTrack1=/b\n");
    ThePlaylist().entries = {"/kept"};
    RestorePlaylistState();  // RememberState off: nothing restored
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{"/kept"});
    // With RememberState off the saved state is blanked, not left as it was: the playlist section
    // is emptied and the state keys read back as empty or 0.
    ASSERT_TRUE(SavePlaylistState());
    ini::Document d;
    ASSERT_TRUE(d.Load(path_));
    EXPECT_TRUE(d.ReadSection("Playlist").empty());
    // The default "x" shows that LastFile is present with an empty value, not missing.
    EXPECT_EQ(d.GetString("State", "LastFile", "x"), "");
    EXPECT_EQ(d.GetString("State", "LastPosition"), "0");
    EXPECT_EQ(d.GetString("State", "TrackCount"), "0");
    EXPECT_EQ(d.GetString("State", "CurrentTrack"), "0");
}

TEST_F(SettingsIoTest, PlaylistStateRoundTripAndRepair) {
    TheSettings().rememberState = true;
    ThePlaylist().entries = {"/music/a.mp3", "http://radio/stream", "/music/\xC3\xA9t\xC3\xA9.flac"};
    ThePlaylist().currentIndex = -1;
    // currentIndex -1 is saved as it is, and LastFile stays empty even with rememberState on.
    ASSERT_TRUE(SavePlaylistState());
    ini::Document d;
    ASSERT_TRUE(d.Load(path_));
    EXPECT_EQ(d.GetString("State", "TrackCount"), "3");
    EXPECT_EQ(d.GetString("State", "CurrentTrack"), "-1");
    EXPECT_EQ(d.GetString("Playlist", "Track2"), "/music/\xC3\xA9t\xC3\xA9.flac");
    EXPECT_EQ(d.GetString("State", "LastFile", "x"), "");

    // Entry 1 missing and a current track out of range.
    Put("[State]\nTrackCount=3\nCurrentTrack=5\n[Playlist]\nTrack0=/nonexistent/a.mp3\nTrack2=/nonexistent/c.mp3\n");
    ThePlaylist().Clear();
    RestorePlaylistState();
    // The missing Track1 is skipped instead of ending the list, and the file paths are restored
    // even though they do not exist. CurrentTrack 5 lies past the two entries kept, so it falls
    // back to 0.
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{"/nonexistent/a.mp3", "/nonexistent/c.mp3"}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);

    // An absurd count reads only the entries that are there (in index
    // order, whatever the file order) instead of two billion keys.
    Put("[State]\nTrackCount=2147483647\nCurrentTrack=1\n[Playlist]\ntrack10=/nonexistent/k.mp3\n"
        "Track2=/nonexistent/c.mp3\nTrack02=/nonexistent/x.mp3\nTrack-1=/nonexistent/y.mp3\n");
    ThePlaylist().Clear();
    RestorePlaylistState();
    // Only keys of the form TrackN with a plain index count, matched without regard to case.
    // Track02 and Track-1 are dropped, track10 is taken, and the entries are ordered by index, 2
    // before 10.
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{"/nonexistent/c.mp3", "/nonexistent/k.mp3"}));
    // CurrentTrack 1 points at the second entry kept, k.mp3.
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    // A count below the entries present still limits them.
    Put("[State]\nTrackCount=1\n[Playlist]\nTrack0=/nonexistent/a.mp3\nTrack1=/nonexistent/b.mp3\n");
    ThePlaylist().Clear();
    RestorePlaylistState();
    // TrackCount 1 keeps only Track0 even though Track1 is present.
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{"/nonexistent/a.mp3"});

    // No list: the last file alone.
    Put("[State]\nTrackCount=0\nLastFile=/nonexistent/last.mp3\nLastPosition=30.00\n");
    ThePlaylist().Clear();
    RestorePlaylistState();
    // With no tracks, LastFile alone becomes a one-entry playlist and is made current.
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{"/nonexistent/last.mp3"});
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
}

}  // namespace
}  // namespace tl
