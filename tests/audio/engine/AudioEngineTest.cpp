/*
 * Exercises the engine's device and add-on handling through the EngineTest fixture: start-up with
 * a saved or stale device name, the limits applied to buffer settings, exact device-name lookup,
 * the output-device menu, device switches with a track paused, playing or absent, and the add-on
 * report. AudioEngineTest adds helpers that read the output stream's state and the tempo
 * processor's position. ColdEngineTest leaves audio unstarted, so each of its tests calls
 * InitAudio itself and can check what start-up did. Device numbers come from whatever devices the
 * machine enumerates, so several tests need at least one enabled device besides 0.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/plugins_report.h"
#include "platform/ini/ini.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;

class AudioEngineTest : public EngineTest {
protected:
    // Gives BASS_ACTIVE_PLAYING, BASS_ACTIVE_PAUSED and so on for the current output stream, which
    // the switch tests check after a reinit.
    static DWORD Activity() { return BASS_ChannelIsActive(TheEngine().outputStream); }
    // Gives -1 when there is no tempo processor or it is inactive, so a missing track can never
    // pass for position 0.
    static double Position() {
        TempoProcessor* p = CurrentTempoProcessor();
        return p != nullptr && p->IsActive() ? p->GetPosition() : -1.0;
    }
    // The first enabled device from 1 on, or 0.
    static int SomeDevice() {
        // Walks device numbers upward from 1 until BASS_GetDeviceInfo fails and takes the first
        // with BASS_DEVICE_ENABLED set; index 0 is skipped, as the device menu never lists it
        // either.
        BASS_DEVICEINFO info{};
        for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
            if (info.flags & BASS_DEVICE_ENABLED) return static_cast<int>(n);
        return 0;
    }
};

class ColdEngineTest : public AudioEngineTest {
protected:
    // Set in the constructor, which gtest runs before SetUp, so the flag is already in place when
    // the base fixture starts.
    ColdEngineTest() { startAudio = false; }
};

TEST_F(ColdEngineTest, StaleDeviceNameStartsOnTheDefaultDeviceAndIsEmptied) {
    // A name that matches no device: start-up falls back to the default device (deviceIndex -1)
    // and clears the saved name instead of failing.
    TheSettings().deviceName = "A device that was unplugged";
    ASSERT_TRUE(InitAudio(nullptr));
    EXPECT_EQ(TheEngine().deviceIndex, -1);
    EXPECT_EQ(TheSettings().deviceName, "");
    // Every add-on named by PluginNames lands in exactly one of the two lists, loaded or failed.
    EXPECT_EQ(TheEngine().loadedPlugins.size() + TheEngine().failedPlugins.size(), PluginNames().size());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), 30000u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_PREBUF), 50u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_CURVE_VOL), 1u);
    EXPECT_TRUE(fake.host.messageBoxes.empty());
}

TEST_F(ColdEngineTest, SettingsOutOfRangeAreHeldForTheLayer) {
    // Out-of-range values are clamped before they reach BASS: a buffer of 50 comes out as 100 and
    // an update period of 9000 as 500, as read back from BASS itself.
    TheSettings().bufferSize = 50;
    TheSettings().updatePeriod = 9000;
    ASSERT_TRUE(InitAudio(nullptr));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 100u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 500u);
}

TEST_F(ColdEngineTest, SavedDeviceNameIsFoundByExactName) {
    // A first start is only there to find a real device name; restarting with that name checks
    // that the lookup picks the same index and keeps the name.
    ASSERT_TRUE(InitAudio(nullptr));
    const int n = SomeDevice();
    ASSERT_GT(n, 0);
    const std::string name = DeviceName(n);
    ShutdownAudio();
    TheSettings().deviceName = name;
    ASSERT_TRUE(InitAudio(nullptr));
    EXPECT_EQ(TheEngine().deviceIndex, n);
    EXPECT_EQ(TheSettings().deviceName, name);
}

TEST_F(AudioEngineTest, DeviceNamesMatchExactly) {
    const int n = SomeDevice();
    ASSERT_GT(n, 0);
    const std::string name = DeviceName(n);
    ASSERT_FALSE(name.empty());
    // Swaps the case of every letter; the check below runs only if the name has letters, since
    // otherwise the swapped copy equals the original.
    std::string otherCase = name;
    for (char& ch : otherCase) ch = static_cast<char>(std::islower(static_cast<unsigned char>(ch)) ? std::toupper(ch) : std::tolower(ch));
    EXPECT_EQ(FindDeviceByName(name), n);
    if (otherCase != name) {
        EXPECT_EQ(FindDeviceByName(otherCase), -1);
    }
    // Empty names and trailing spaces miss, giving -1, and out-of-range indices give an empty
    // name.
    EXPECT_EQ(FindDeviceByName(""), -1);
    EXPECT_EQ(FindDeviceByName(name + " "), -1);
    EXPECT_EQ(DeviceName(0), "");
    EXPECT_EQ(DeviceName(-1), "");
    EXPECT_EQ(DeviceName(100000), "");
}

TEST_F(AudioEngineTest, DeviceMenuListsDevicesAndACancelChangesNothing) {
    // No answer is queued in popupAnswers, so the popup returns no choice, which acts as a cancel.
    ShowDeviceMenu(nullptr);
    ASSERT_EQ(fake.host.popups.size(), 1u);
    EXPECT_EQ(fake.host.popupNames[0], "Output device");
    const auto& items = fake.host.popups[0];
    ASSERT_FALSE(items.empty());
    int checked = 0;
    for (const MenuItem& item : items) {
        // Menu ids are 5000 plus the device index, e.g. id 5002 stands for device 2, which is why
        // the text is compared with DeviceName(id - 5000).
        EXPECT_GT(item.id, 5000);  // device 0 is never listed
        EXPECT_EQ(item.text, DeviceName(item.id - 5000));
        checked += item.checked ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);  // the default device, as deviceIndex is -1
    EXPECT_EQ(TheEngine().deviceIndex, -1);
    // Runs any posted speech; nothing said shows the cancel started no switch.
    Pump();
    EXPECT_TRUE(speech->said.empty());
}

TEST_F(AudioEngineTest, SwitchWhilePausedReopensTheEntryAtItsPositionPaused) {
    const std::string path = Tone(10.0, "long");
    ThePlaylist().entries = {path};
    PlayIndex(0, true);
    ASSERT_NE(TheEngine().outputStream, 0u);
    // Moves to 4 s and pauses, so the switch must reopen the entry at that point and leave it
    // paused rather than playing.
    GetTempoProcessor()->SetPosition(4.0);
    BASS_ChannelPause(TheEngine().outputStream);

    const int n = SomeDevice();
    ASSERT_GT(n, 0);
    // The queued answer picks device n, using the same 5000 offset as the menu ids.
    fake.host.popupAnswers.push_back(5000 + n);
    ShowDeviceMenu(nullptr);
    Pump();
    EXPECT_EQ(speech->Last(), "Switched to " + DeviceName(n));
    EXPECT_EQ(TheEngine().deviceIndex, n);
    EXPECT_EQ(TheSettings().deviceName, DeviceName(n));
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    EXPECT_NEAR(Position(), 4.0, 0.1);
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    // The choice reached the settings file.
    ini::Document saved;
    // Reads the written ini file from the test folder into a fresh AppSettings, so the check
    // covers what reached disk, not the settings in memory.
    ASSERT_TRUE(saved.Load(dir.File("Tunelark.ini")));
    AppSettings reread;
    ReadSettings(saved, reread);
    EXPECT_EQ(reread.deviceName, DeviceName(n));
}

TEST_F(AudioEngineTest, SwitchWhilePlayingKeepsPlaying) {
    ThePlaylist().entries = {Tone(10.0, "long")};
    PlayIndex(0, true);
    const int n = SomeDevice();
    // Calls ReinitDevice directly, without the menu, to check a playing stream is still playing
    // afterwards.
    ASSERT_TRUE(ReinitDevice(n));
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(AudioEngineTest, ReinitWithNothingOpenOnlyRestartsTheLayer) {
    const int n = SomeDevice();
    ASSERT_TRUE(ReinitDevice(n));
    // With nothing open there is no stream to reopen, yet the device index still moves to n.
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_EQ(TheEngine().deviceIndex, n);
    EXPECT_TRUE(fake.host.messageBoxes.empty());
}

TEST_F(AudioEngineTest, FailedSwitchFallsBackToTheDefaultWithNoTrack) {
    ThePlaylist().entries = {Tone(5.0, "t")};
    PlayIndex(0, true);
    // 100000 is past any enumerated device, so the switch fails; the engine drops the track and
    // returns to the default device.
    SwitchDevice(100000);
    Pump();
    EXPECT_EQ(speech->Last(), "Failed to switch audio device");
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_EQ(TheEngine().deviceIndex, -1);
    SwitchDevice(0);  // nothing
    Pump();
    // Still only the failure message, so SwitchDevice(0) made no announcement.
    EXPECT_EQ(speech->said.size(), 1u);
}

TEST_F(ColdEngineTest, PluginReportListsEveryMissingAddOn) {
    LoadPluginsFrom(dir.Path());  // an empty folder
    // With no add-on found, every name fails in a fixed order and the loaded list reads (none).
    EXPECT_EQ(PluginReport(),
              "Loaded: (none)\nFailed: bassflac.so, bassopus.so, basswma.so, basswv.so, bassape.so, "
              "bassalac.so, bassmidi.so, basscd.so, bassdsd.so, basshls.so, bassmix.so, bass_aac.so");
}

TEST_F(AudioEngineTest, PluginReportNamesTheAddOnsThatLoaded) {
    const char* binary = std::getenv("TL_BINARY_DIR");
    // Skipped when TL_BINARY_DIR is unset or the built add-ons are absent, since there would be
    // nothing to copy.
    if (binary == nullptr || !fs::exists(fs::path(binary) / "lib" / "bassflac.so"))
        GTEST_SKIP() << "add-on modules not built";
    // Clears the lists filled by the fixture's own start, so the report shows only this load.
    TheEngine().loadedPlugins.clear();
    TheEngine().failedPlugins.clear();
    // One add-on in lib/, one beside the executable.
    fs::create_directories(dir.File("lib"));
    fs::copy_file(fs::path(binary) / "lib" / "bassflac.so", dir.File("lib/bassflac.so"));
    fs::copy_file(fs::path(binary) / "lib" / "bass_aac.so", dir.File("bass_aac.so"));
    LoadPluginsFrom(dir.Path());
    const std::string report = PluginReport();
    // rfind at position 0 is a prefix test; both add-ons count as loaded whichever of the two
    // places held them, and the failed list goes on in the fixed order.
    EXPECT_EQ(report.rfind("Loaded: bassflac.so, bass_aac.so\nFailed: bassopus.so, ", 0), 0u) << report;
}

}  // namespace
}  // namespace tl::test
