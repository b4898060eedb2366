/*
 * Checks how AppSettings are read from and written to ini text: ReadSettings fills a struct from a
 * parsed ini::Document, and WriteSettings puts a struct's values back into a document that may
 * already hold other text, whose Text is then compared. Before each test the fixture points
 * XDG_DATA_HOME at a fresh temporary folder and selects the file-key secrets backend, so the
 * protected API key uses a key file kept there. After each test it restores the Auto backend and
 * removes the folder. ResetSettings runs on both sides so no global setting leaks from one test
 * into the next. A table of load cases shows how out-of-range, malformed or repeated values are
 * clamped or repaired.
 */
#include "settings/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/secrets/secrets.h"

namespace tl {
namespace {

// Settings read from text, with the key file of the protected API key in a
// temporary data folder.
class SettingsFileTest : public ::testing::Test {
protected:
    // The order matters: the data folder and backend are set before ResetSettings, so that any
    // secret work during a test goes through the temporary folder and not the user's own data
    // folder.
    void SetUp() override {
        // mkdtemp replaces the six trailing X characters in place and creates a folder with a
        // unique name; it returns null on failure, which ASSERT_NE turns into a fatal failure of
        // SetUp.
        char tmpl[] = "/tmp/tl_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        // Choosing FileKey explicitly keeps the protection tied to the key file in the temporary
        // folder instead of whatever backend Auto would pick on this machine.
        secrets::SetPreferredBackend(secrets::Backend::FileKey);
        ResetSettings();
    }
    // Auto and the default settings are restored before the folder is deleted, so later tests in
    // the same binary start from the normal state; the path is wrapped in single quotes for the
    // shell.
    void TearDown() override {
        secrets::SetPreferredBackend(secrets::Backend::Auto);
        ResetSettings();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Reads into a default-constructed AppSettings, so any key absent from the text keeps its
    // default value.
    static AppSettings Read(const std::string& text) {
        ini::Document d;
        d.Parse(text);
        AppSettings s;
        ReadSettings(d, s);
        return s;
    }
    // WriteSettings overwrites only its own keys in the document parsed from start, which defaults
    // to empty, so the returned text also keeps whatever sections and lines start already had.
    static std::string Write(const AppSettings& s, const std::string& start = {}) {
        ini::Document d;
        d.Parse(start);
        WriteSettings(s, d);
        return d.Text();
    }
    std::string dir_;
};

// Saving defaults, loading them and saving again must give identical text, which proves that every
// written key reads back to the same value and that the formatting is stable.
TEST_F(SettingsFileTest, DefaultsSurviveASaveLoadSaveRoundTrip) {
    const std::string first = Write(AppSettings{});
    const AppSettings loaded = Read(first);
    EXPECT_EQ(Write(loaded), first);
    EXPECT_EQ(Read("").recordingTemplate, "%Y-%m-%d_%H-%M-%S");
    // These substrings pin the exact on-disk form: the key order inside [Playback], an empty
    // DeviceName, and fixed decimals such as Pitch=0.0 and Rate=1.00.
    EXPECT_NE(first.find("[Playback]\nDeviceName=\nRewindOnPauseMs=0\n"), std::string::npos);
    // Volume is stored as a percentage, so the default float volume of 1.0 appears as 100.
    EXPECT_NE(first.find("Volume=100\nPitch=0.0\nTempo=0.0\nRate=1.00\nShuffle=0"), std::string::npos);
    EXPECT_NE(first.find("EQBassFreq=50.0"), std::string::npos);
}

TEST_F(SettingsFileTest, ChangedValuesRoundTrip) {
    AppSettings s;
    // A device name containing multi-byte UTF-8 must come back byte for byte.
    s.deviceName = "USB Audio \xE2\x80\x94 Analog";
    s.volumeStep = 0.05f;
    s.allowAmplify = true;
    // A volume of 2.5 needs allowAmplify, which is set just above; without it, loading would cap
    // the volume at 1.0, as the load cases show.
    s.playbackVolume = 2.5f;
    s.playbackPitch = -3.5f;
    s.playbackTempo = 12.5f;
    s.playbackRate = 1.25f;
    s.repeatMode = 2;
    s.seek1t = true;
    s.currentSeek = 9;
    s.effectsTempo = true;
    s.currentEffect = 2;
    s.recordingPath = "/home/u/Rec";
    s.downloadsPath = "/home/u/Pod";
    s.speechTrackChange = true;
    const std::string text = Write(s);
    // The step is written as a whole percentage: 0.05f times 100 gives VolumeStep=5.
    EXPECT_NE(text.find("VolumeStep=5\n"), std::string::npos);
    const AppSettings r = Read(text);
    EXPECT_EQ(r.deviceName, s.deviceName);
    EXPECT_FLOAT_EQ(r.volumeStep, 0.05f);
    EXPECT_FLOAT_EQ(r.playbackVolume, 2.5f);
    EXPECT_FLOAT_EQ(r.playbackPitch, -3.5f);
    EXPECT_FLOAT_EQ(r.playbackTempo, 12.5f);
    EXPECT_FLOAT_EQ(r.playbackRate, 1.25f);
    EXPECT_EQ(r.repeatMode, 2);
    EXPECT_EQ(r.currentSeek, 9);
    EXPECT_EQ(r.currentEffect, 2);
    EXPECT_EQ(r.recordingPath, "/home/u/Rec");
    EXPECT_EQ(r.downloadsPath, "/home/u/Pod");
    EXPECT_TRUE(r.speechTrackChange);
    // Writing what was read must give the same text, so no field drifts through the float
    // formatting.
    EXPECT_EQ(Write(r), text);
}

// One load rule: a name that SCOPED_TRACE shows when an expectation fails, the text to parse, and
// a check run on the settings read from that text.
struct LoadCase {
    const char* name;
    const char* text;
    std::function<void(const AppSettings&)> check;
};

TEST_F(SettingsFileTest, LoadRulesClampAndRepair) {
    // Volume is read as a percentage and divided by 100. A value of 250 gives 2.5 with
    // AllowAmplify and 1.0 without it, and 900 stops at 4.0. A value of -5 also ends at 1.0, the
    // same result as the cap applied to a huge unsigned number.
    const LoadCase cases[] = {
        {"volume capped", "[Playback]\nVolume=250\n", [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.playbackVolume, 1.0f); }},
        {"volume amplified", "[Playback]\nAllowAmplify=1\nVolume=250\n",
         [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.playbackVolume, 2.5f); }},
        {"volume over amplified", "[Playback]\nAllowAmplify=1\nVolume=900\n",
         [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.playbackVolume, 4.0f); }},
        {"negative volume is unsigned", "[Playback]\nVolume=-5\n",
         [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.playbackVolume, 1.0f); }},
        {"step low", "[Playback]\nVolumeStep=0\n", [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.volumeStep, 0.01f); }},
        {"step high", "[Playback]\nVolumeStep=50\n", [](const AppSettings& s) { EXPECT_FLOAT_EQ(s.volumeStep, 0.25f); }},
        {"tempo and rate", "[Playback]\nTempo=-90\nRate=0.1\nPitch=40\n",
         [](const AppSettings& s) {
             // Tempo -90 is raised to -75, Rate 0.1 is raised to 0.25, and Pitch 40 is lowered to
             // 12.
             EXPECT_FLOAT_EQ(s.playbackTempo, -75.0f);
             EXPECT_FLOAT_EQ(s.playbackRate, 0.25f);
             EXPECT_FLOAT_EQ(s.playbackPitch, 12.0f);
         }},
        {"float garbage", "[Playback]\nRate=abc\nTempo=nan\nPitch= 2.5xyz\n",
         [](const AppSettings& s) {
             EXPECT_FLOAT_EQ(s.playbackRate, 0.25f);  // atof gives 0, clamped
             EXPECT_FLOAT_EQ(s.playbackTempo, 0.0f);   // not a number: default
             // Leading blanks and trailing letters do not stop the number from being read, so "
             // 2.5xyz" gives 2.5.
             EXPECT_FLOAT_EQ(s.playbackPitch, 2.5f);
         }},
        {"unsigned rules", "[Playback]\nRepeatMode=7\n[Advanced]\nTempoAlgorithm=-1\n[Effects]\nRateStepMode=-1\n",
         [](const AppSettings& s) {
             // RepeatMode 7 does not land on the nearest valid mode but gives 0, and the -1
             // values, read as unsigned, give 0 as well.
             EXPECT_EQ(s.repeatMode, 0);
             EXPECT_EQ(s.tempoAlgorithm, 0);
             EXPECT_EQ(s.rateStepMode, 0);
         }},
        {"int clamps",
         "[Playback]\nRewindOnPauseMs=-100\n[Advanced]\nBufferSize=1\nUpdatePeriod=9999\n[SoundTouch]\nAAFilterLength=1000\n"
         "Algorithm=-4\n[Signalsmith]\nPreset=-3\nTonalityLimit=30000\n[MIDI]\nMaxVoices=0\n[Recording]\nFormat=9\n"
         "Bitrate=-1\n[Effects]\nReverbAlgorithm=12\n",
         [](const AppSettings& s) {
             // The out-of-range integers land as follows: BufferSize 1 becomes 100, UpdatePeriod
             // 9999 becomes 500, AAFilterLength 1000 becomes 128, TonalityLimit 30000 becomes
             // 20000, MaxVoices 0 becomes 1, Format 9 becomes 3 and ReverbAlgorithm 12 becomes 3.
             EXPECT_EQ(s.rewindOnPauseMs, 0);
             EXPECT_EQ(s.bufferSize, 100);
             EXPECT_EQ(s.updatePeriod, 500);
             EXPECT_EQ(s.aaFilterLength, 128);
             // Algorithm -4 and Preset -3 both come out as 0.
             EXPECT_EQ(s.algorithm, 0);
             EXPECT_EQ(s.preset, 0);
             EXPECT_EQ(s.tonalityLimit, 20000);
             EXPECT_EQ(s.maxVoices, 1);
             EXPECT_EQ(s.format, 3);
             EXPECT_EQ(s.bitrate, -1);  // not validated
             EXPECT_EQ(s.reverbAlgorithm, 3);
         }},
        {"chapter seek not restored", "[Movement]\nSeek5s=0\nSeek1m=1\nSeek1h=1\nCurrentSeek=12\n",
         [](const AppSettings& s) { EXPECT_EQ(s.currentSeek, 4); }},
        {"disabled seek row", "[Movement]\nCurrentSeek=2\n", [](const AppSettings& s) { EXPECT_EQ(s.currentSeek, 1); }},
        {"no seek row enabled", "[Movement]\nSeek5s=0\nCurrentSeek=3\n",
         [](const AppSettings& s) { EXPECT_EQ(s.currentSeek, 1); }},
        {"current effect repaired", "[Effects]\nVolume=0\nTempo=1\nRate=1\nCurrentEffect=10\n",
         [](const AppSettings& s) { EXPECT_EQ(s.currentEffect, 2); }},
        {"no stream effect", "[Effects]\nVolume=0\nCurrentEffect=3\n",
         [](const AppSettings& s) { EXPECT_EQ(s.currentEffect, 0); }},
        {"garbage, repeats, case", "junk\n[playback]\n=novalue\nno equals here\nSHUFFLE=1\nShuffle=0\n[Speech]\nVolume=7\n",
         [](const AppSettings& s) {
             // Section and key names match without regard to case, and the first of two repeated
             // keys wins: SHUFFLE=1 comes before Shuffle=0, so shuffle reads true. The junk lines
             // before and inside the section are skipped.
             EXPECT_TRUE(s.shuffle);
             // The value 7 for Volume in [Speech] reads as true.
             EXPECT_TRUE(s.speechVolume);
             EXPECT_TRUE(s.bringToFront);  // missing keys keep defaults
         }},
        {"long text cut", "[Playback]\nDeviceName=" "0123456789012345678901234567890123456789012345678901234567890123456789"
                          "0123456789012345678901234567890123456789012345678901234567890123456789"
                          "0123456789012345678901234567890123456789012345678901234567890123456789"
                          "0123456789012345678901234567890123456789012345678901234567890123456789\n",
         [](const AppSettings& s) { EXPECT_EQ(s.deviceName.size(), 255u); }},
    };
    // Each case parses its own text into fresh defaults, so the cases cannot affect one another.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Read(c.text));
    }
}

// WriteSettings edits the given document in place. Sections it does not own keep their place and
// order, and in [Playback] a comment and an unknown key survive while Volume=50 is overwritten
// with the default 100.
TEST_F(SettingsFileTest, OtherSectionsAndUnknownLinesStay) {
    const std::string start =
        "[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=1,2,3\n[Presets]\nCount=1\nName0=Hall\n[Preset_Hall]\nReverbMix=40.00\n"
        "[Playback]\n; my note\nUnknownKey=keep\nVolume=50\n";
    const std::string text = Write(AppSettings{}, start);
    // rfind starting at position 0 can only match at the start, so this checks that the written
    // text begins with exactly this prefix.
    EXPECT_EQ(text.rfind("[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=1,2,3\n[Presets]\nCount=1\nName0=Hall\n[Preset_Hall]\n"
                         "ReverbMix=40.00\n[Playback]\n; my note\nUnknownKey=keep\nVolume=100\n",
                         0),
              0u);
}

// On write the API key is always turned into protected text with a tlsecret: prefix, yet a plain
// value found in a file is still accepted on read.
TEST_F(SettingsFileTest, ApiKeyIsNeverWrittenInClear) {
    const std::string key = "AIzaPlainKeyFromAnOldFile";
    AppSettings s = Read("[YouTube]\nApiKey=" + key + "\n");
    EXPECT_EQ(s.apiKey, key);  // a plain value is taken as the key
    const std::string text = Write(s);
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_NE(text.find("ApiKey=tlsecret:"), std::string::npos);
    const AppSettings again = Read(text);
    EXPECT_EQ(again.apiKey, key);
    EXPECT_EQ(Write(again), text);  // unchanged key: the same protected text

    // A changed key is protected again before it is written, so its plain text does not appear in
    // the output either.
    AppSettings changed = again;
    changed.apiKey = "AIzaNewKey";
    const std::string text2 = Write(changed);
    EXPECT_EQ(text2.find("AIzaNewKey"), std::string::npos);
    EXPECT_EQ(Read(text2).apiKey, "AIzaNewKey");

    AppSettings cleared = Read(text2);
    cleared.apiKey.clear();
    // An empty key is written as an empty value, not as protected text.
    EXPECT_NE(Write(cleared).find("ApiKey=\n"), std::string::npos);
}

// A protected value that this key file cannot open reads as an empty key, but a save of the
// unchanged settings writes the original text back, so the stored value is not lost.
TEST_F(SettingsFileTest, UnreadableProtectedKeyIsKeptNotLost) {
    const std::string foreign = "tlsecret:sb:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    AppSettings s = Read("[YouTube]\nApiKey=" + foreign + "\n");
    EXPECT_EQ(s.apiKey, "");
    EXPECT_NE(Write(s).find("ApiKey=" + foreign + "\n"), std::string::npos);
}

// SettingsPathFor puts the file in the config folder only when the third argument is true and the
// config folder is not empty; otherwise the file sits in the program folder, and in both cases it
// is named Tunelark.ini.
TEST(SettingsPath, InstalledCopyUsesTheConfigFolder) {
    EXPECT_EQ(SettingsPathFor("/opt/tl", "/home/u/.config", true), "/home/u/.config/Tunelark/Tunelark.ini");
    EXPECT_EQ(SettingsPathFor("/opt/tl", "/home/u/.config", false), "/opt/tl/Tunelark.ini");
    EXPECT_EQ(SettingsPathFor("/opt/tl", "", true), "/opt/tl/Tunelark.ini");
    // This test binary has no installed.txt beside it.
    EXPECT_EQ(ResolveSettingsPath(), paths::ExecutableDir() + "/Tunelark.ini");
    // The cached SettingsPath must give the same answer as resolving the path afresh.
    EXPECT_EQ(SettingsPath(), ResolveSettingsPath());
}

}  // namespace
}  // namespace tl
