// The player's desktop side through the main window's handler: the hotkey
// list and its section, registration through a recording backend, the
// tray, the recent files list, file types in temporary XDG folders, and
// the MPRIS2 service driving the real audio layer on a private bus.
#include "app/desktop.h"

#include "app/desktop_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/hotkeys.h"
#include "app/main_window.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "db/database.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "fixtures/audio_fixtures.h"
#include "platform/ini/ini.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {
namespace {

using hotkeys::MOD_ALT;
using hotkeys::MOD_CONTROL;
using hotkeys::MOD_SHIFT;
using hotkeys::MOD_WIN;
using namespace std::chrono_literals;

// ---- the Hotkeys section ----

TEST_F(DesktopTest, HotkeySectionLoadsOnlyWholeEntriesWithKnownActions) {
    // Each entry is modifiers,key,action: "6,80,0" is Ctrl (2) plus Shift (4), key 80 ('P') and
    // action 0, shown as "Ctrl+Shift+P - Play/Pause". Of the seven entries, only Hotkey0, Hotkey2
    // and Hotkey6 are whole and name a known action.
    WriteIni(
        "[Hotkeys]\nEnabled=1\nCount=7\n"
        "Hotkey0=6,80,0\n"
        "Hotkey1=6,81\n"          // two numbers: skipped
        "Hotkey2=3,112,38\n"
        "Hotkey3=2,65,39\n"       // no action 39
        "Hotkey4=garbage\n"
        "Hotkey5=2,66,-1\n"
        "Hotkey6= 4,67, 16 trailing\n");  // blanks only where a number may start
    LoadHotkeys();
    const std::vector<GlobalHotkey>& list = Hotkeys();
    ASSERT_EQ(list.size(), 3u);
    // Ids go to kept entries only, counting 1, 2, 3, so skipped entries use none.
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, 2);
    EXPECT_EQ(list[2].id, 3);
    EXPECT_EQ(list[1].action, 38);
    // Hotkey2's key 112 is shown as F1 and its modifiers 3 as Ctrl plus Alt; Hotkey6's modifier 4
    // is Shift and its action 16 is Speak Now Playing.
    EXPECT_EQ(HotkeyLines(), (std::vector<std::string>{"Ctrl+Shift+P - Play/Pause", "Ctrl+Alt+F1 - Toggle Mute",
                                                       "Shift+C - Speak Now Playing"}));
    EXPECT_TRUE(HotkeysEnabled());

    // LoadHotkeys must finish despite a Count of two billion and still read Hotkey0; Enabled=0
    // becomes the switch's state.
    WriteIni("[Hotkeys]\nEnabled=0\nCount=2000000000\nHotkey0=1,65,3\n");  // no hang
    LoadHotkeys();
    EXPECT_EQ(HotkeyLines(), (std::vector<std::string>{"Alt+A - Stop"}));
    // The previous load used ids 1 to 3, so this entry gets 4.
    EXPECT_EQ(Hotkeys()[0].id, 4);  // ids keep counting
    EXPECT_FALSE(HotkeysEnabled());

    // Hand-numbered entries: a Count above what is present keeps every
    // present entry below it, in number order; entries at or past Count and
    // other spellings of the number are not read.
    WriteIni("[Hotkeys]\nCount=5\nHotkey4=6,81,1\nHotkey3=6,80,0\nHotkey5=6,82,2\nHotkey01=6,83,3\n");
    LoadHotkeys();
    // Only Hotkey3 and Hotkey4 are read: Hotkey5 is at Count, and Hotkey01 is not the spelling of
    // 1; Hotkey4's action 1 is Play.
    EXPECT_EQ(HotkeyLines(), (std::vector<std::string>{"Ctrl+Shift+P - Play/Pause", "Ctrl+Shift+Q - Play"}));
}

TEST_F(DesktopTest, HotkeyTextsAndDialogChecks) {
    // Modifier names always come in the order Ctrl, Alt, Shift, Win, whatever the bits; 'P' is
    // shown as its letter.
    EXPECT_EQ(DescribeHotkey(MOD_WIN | MOD_SHIFT | MOD_ALT | MOD_CONTROL, 'P'), "Ctrl+Alt+Shift+Win+P");
    // A key with no name is written in hex.
    EXPECT_EQ(DescribeHotkey(MOD_ALT, 0xFF), "Alt+0xFF");
    EXPECT_EQ(CheckHotkeyDialog(MOD_CONTROL, 0), "Please enter a hotkey.");
    EXPECT_EQ(CheckHotkeyDialog(0, 'P'), "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).");
    // Win counts as no modifier, so Win alone gets the same refusal as no modifier at all.
    EXPECT_EQ(CheckHotkeyDialog(MOD_WIN, 'P'), CheckHotkeyDialog(0, 'P'));  // Win alone is not enough
    // An empty string means the combination is accepted.
    EXPECT_EQ(CheckHotkeyDialog(MOD_SHIFT, 'P'), "");
    // Action 33 posts command 702, the one the tray test uses to toggle the window.
    EXPECT_EQ(HotkeyActionAt(33).command, 702);
    EXPECT_STREQ(HotkeyActionAt(31).name, "Toggle Convolution Reverb");
}

// ---- registration and WM_HOTKEY ----

TEST_F(DesktopTest, CreationRegistersMediaKeysAndRecordsAndHotkeysPostTheirCommands) {
    // Hotkey0 is Ctrl+Shift+P with action 16 and Hotkey1 is Ctrl+Shift+Q with action 33,
    // registered under ids 1 and 2.
    WriteIni("[Hotkeys]\nCount=2\nHotkey0=6,80,16\nHotkey1=6,81,33\n");
    reg->refuse = {2};  // Ctrl+Alt+Q is held by another program
    Create();
    // The four media keys plus id 1 make 5; id 2 was refused.
    EXPECT_EQ(reg->active.size(), 5u);
    // The media play/pause key is registered with no modifiers.
    EXPECT_EQ(reg->active[kMediaPlayPauseId], (std::pair<unsigned, unsigned>{0, 179}));
    EXPECT_EQ(reg->active[1], (std::pair<unsigned, unsigned>{6, 80}));
    EXPECT_EQ(Hotkeys().size(), 2u);  // the refused one stays listed

    host().Drain();
    // Of the seven ids, the four media keys post 201 to 204, id 1 posts 214 (action 16), id 2
    // posts 702 (action 33) although its registration failed, and the unknown id 77 posts nothing.
    for (int id : {kMediaPlayPauseId, kMediaStopId, kMediaPrevId, kMediaNextId, 1, 2, 77})
        MainWindowProc(WM_HOTKEY, uintptr_t(id), 0);
    EXPECT_EQ(PostedCommands(), (std::vector<int>{201, 202, 203, 204, 214, 702}));

    MainWindowProc(WM_DESTROY, 0, 0);
    created = false;
    // Destroying the window unregisters every key.
    EXPECT_TRUE(reg->active.empty());
}

TEST_F(DesktopTest, DisabledHotkeysRegisterOnlyTheMediaKeys) {
    WriteIni("[Hotkeys]\nEnabled=0\nCount=1\nHotkey0=6,80,16\n");
    Create();
    // With Enabled=0, only the four media keys are registered.
    EXPECT_EQ(reg->active.size(), 4u);
    EXPECT_FALSE(HotkeysEnabled());
}

// ---- the Global Hotkeys tab: each change acts and is saved at once ----

TEST_F(DesktopTest, AddEditRemoveActAtOnceAndAreSaved) {
    Create();
    // AddHotkey returns the new line's index.
    EXPECT_EQ(AddHotkey(MOD_CONTROL | MOD_ALT, 'P', 0), 0);
    // Only the key's low byte is kept, so 0x170 becomes 0x70 (112), the value seen in the saved
    // line; this second hotkey gets id 2.
    EXPECT_EQ(AddHotkey(MOD_SHIFT, 0x170, 5), 1);  // the key keeps its low byte
    EXPECT_EQ(reg->active[2], (std::pair<unsigned, unsigned>{MOD_SHIFT, 0x70}));
    // Each change rewrites Count and every line at once, as modifiers,key,action; Ctrl+Alt is 3.
    EXPECT_NE(Ini().find("Count=2\nHotkey0=3,80,0\nHotkey1=4,112,5\n"), std::string::npos) << Ini();

    EditHotkey(0, MOD_ALT, 'Q', 3);
    EXPECT_EQ(reg->active[1], (std::pair<unsigned, unsigned>{MOD_ALT, 'Q'}));
    EXPECT_EQ(HotkeyLines()[0], "Alt+Q - Stop");
    EXPECT_NE(Ini().find("Hotkey0=1,81,3\n"), std::string::npos);

    // Removing the last line selects the new last line; the only line, none.
    EXPECT_EQ(RemoveHotkey(1), 0);
    EXPECT_EQ(reg->active.count(2), 0u);
    EXPECT_EQ(RemoveHotkey(0), -1);
    // Removing from an empty list also returns -1.
    EXPECT_EQ(RemoveHotkey(0), -1);
    EXPECT_NE(Ini().find("Count=0\n"), std::string::npos);
    // No stale Hotkey0 line remains after the last removal.
    EXPECT_EQ(Ini().find("Hotkey0="), std::string::npos);

    // Ids are never reused.
    AddHotkey(MOD_CONTROL, 'A', 1);
    // Ids 1 and 2 were used, so the new hotkey gets 3 even though the list was empty.
    EXPECT_EQ(Hotkeys()[0].id, 3);
}

TEST_F(DesktopTest, RemovingAMiddleLineSelectsTheLineNowThere) {
    Create();
    for (unsigned key : {'A', 'B', 'C'}) AddHotkey(MOD_CONTROL, key, 0);
    EXPECT_EQ(RemoveHotkey(1), 1);
    EXPECT_EQ(HotkeyLines()[1], "Ctrl+C - Play/Pause");
}

TEST_F(DesktopTest, TheSwitchReleasesEverythingAndEditingWhileOffActivatesNothing) {
    Create();
    AddHotkey(MOD_CONTROL, 'A', 0);
    SetHotkeysEnabled(false);
    EXPECT_TRUE(reg->active.empty());  // media keys too
    EXPECT_NE(Ini().find("Enabled=0"), std::string::npos);
    EditHotkey(0, MOD_CONTROL, 'B', 0);
    // Editing while off saves the change without registering it.
    EXPECT_TRUE(reg->active.empty());
    SetHotkeysEnabled(true);
    // Switching back on registers the four media keys and the edited hotkey under id 1.
    EXPECT_EQ(reg->active.size(), 5u);
    EXPECT_EQ(reg->active[1], (std::pair<unsigned, unsigned>{MOD_CONTROL, 'B'}));
}

// ---- tray ----

TEST_F(DesktopTest, HideRestoreToggleAndTheTrayMenu) {
    Create();
    host().Drain();
    // Hide to Tray hides the window and shows the tray icon.
    MainWindowProc(WM_COMMAND, 106, 0);  // Hide to Tray
    EXPECT_FALSE(host().visible);
    EXPECT_TRUE(host().trayShown);
    // The tray message carries the mouse notification in lParam; a left double-click restores the
    // window.
    MainWindowProc(WMU_TRAY, 1, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(host().visible);
    EXPECT_TRUE(host().trayShown);  // the icon stays
    // Command 702 toggles the window: hidden here, then shown again.
    MainWindowProc(WM_COMMAND, 702, 0);
    EXPECT_FALSE(host().visible);
    MainWindowProc(WM_COMMAND, 702, 0);
    EXPECT_TRUE(host().visible);

    MainWindowProc(WMU_TRAY, 1, WM_RBUTTONUP);
    ASSERT_EQ(host().trayMenus.size(), 1u);
    std::vector<std::pair<int, std::string>> items;
    for (const MenuItem& m : host().trayMenus[0]) items.emplace_back(m.id, m.text);
    // Separators are items with id 0 and empty text.
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{700, "&Restore"}, {0, ""}, {201, "&Play/Pause"},
                                                               {202, "&Stop"}, {203, "P&revious"}, {204, "&Next"},
                                                               {0, ""}, {701, "E&xit"}}));
    // Any other notification value opens no menu.
    MainWindowProc(WMU_TRAY, 1, 512);  // other notifications: nothing
    EXPECT_EQ(host().trayMenus.size(), 1u);

    // Exit closes the host; the tray icon goes only at WM_DESTROY.
    MainWindowProc(WM_COMMAND, 701, 0);
    EXPECT_TRUE(host().closed);
    MainWindowProc(WM_DESTROY, 0, 0);
    created = false;
    EXPECT_FALSE(host().trayShown);
}

TEST_F(DesktopTest, MinimisingHidesToTheTrayOnlyWithMinimizeToTrayAndATray) {
    Create();
    TheSettings().minimizeToTray = false;
    // Without minimizeToTray, minimising leaves the window visible and adds no icon.
    MainWindowProc(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(host().visible);
    EXPECT_FALSE(TrayIconAdded());

    // A bare X server: minimised stays minimised; Hide to Tray still hides.
    TheSettings().minimizeToTray = true;
    host().trayAvailable = false;
    // With no tray available, minimising does not hide the window; Hide to Tray still hides it
    // without an icon, and command 700 (Restore) brings it back.
    MainWindowProc(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(host().visible);
    MainWindowProc(WM_COMMAND, 106, 0);
    EXPECT_FALSE(host().visible);
    EXPECT_FALSE(TrayIconAdded());
    MainWindowProc(WM_COMMAND, 700, 0);
    EXPECT_TRUE(host().visible);

    host().trayAvailable = true;
    // WM_SIZE with 0 is a restore and changes nothing.
    MainWindowProc(WM_SIZE, 0, 0);  // restored, not minimised
    EXPECT_TRUE(host().visible);
    MainWindowProc(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(host().visible);
    EXPECT_TRUE(TrayIconAdded());
}

// ---- recent files ----

TEST_F(DesktopTest, RecentFilesKeepTheTenLatestWithExactPaths) {
    // t1 to t10 are copies of t0, and T0.wav differs from t0.wav only in case, giving 12 playable
    // entries.
    test::TempDir files;
    std::vector<std::string> paths;
    paths.push_back(test::MakeTone(files, test::AudioFormat::Wav, 0.2, 8000, 1, "t0"));
    for (int i = 1; i < 11; ++i) {
        paths.push_back(files.File("t" + std::to_string(i) + ".wav"));
        std::filesystem::copy_file(paths[0], paths.back());
    }
    const std::string upper = files.File("T0.wav");
    std::filesystem::copy_file(paths[0], upper);
    Create();
    ThePlaylist().entries = paths;
    ThePlaylist().entries.push_back(upper);
    // Each play puts its path first: after 12 plays the 10 kept are T0, then t10 down to t2, while
    // t0 and t1 fall off.
    for (int i = 0; i < 12; ++i) PlayIndex(i, true);
    const std::vector<std::string>& recent = TheSettings().recentFiles;
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], upper);  // a name differing only in case is another file
    EXPECT_EQ(recent[1], paths[10]);
    EXPECT_EQ(recent[9], paths[2]);
    // Replaying t5 moves it to the front without a duplicate; t2 stays last, at index 9.
    PlayIndex(5, true);  // again: moves to the front, no duplicate
    EXPECT_EQ(recent[0], paths[5]);
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), paths[5]), 1);

    // Destroying the window saves the recent files as File0 to File9, newest first.
    MainWindowProc(WM_DESTROY, 0, 0);
    created = false;
    ini::Document saved;
    ASSERT_TRUE(saved.Load(dir.File("Tunelark.ini")));
    EXPECT_EQ(saved.GetString("RecentFiles", "File0", ""), paths[5]);
    EXPECT_EQ(saved.GetString("RecentFiles", "File9", ""), paths[2]);
    EXPECT_FALSE(saved.Find("RecentFiles", "File10"));
}

// ---- file types ----

TEST_F(DesktopTest, FileTypeChoiceTakesOverAndGivesBack) {
    std::filesystem::create_directories(dir.File("config"));
    // Another program holds the audio/mpeg default beforehand.
    std::ofstream(dir.File("config/mimeapps.list")) << "[Default Applications]\naudio/mpeg=vlc.desktop;\n";
    const associations::XdgPlaces& places = AssociationPlaces();
    // Turning off a choice that was already off changes no association.
    ApplyFileTypeChoice(false);  // off -> off: nothing
    EXPECT_FALSE(associations::IsAssociated(places, ".mp3"));

    ApplyFileTypeChoice(true);
    EXPECT_TRUE(TheSettings().registerFileTypes);
    for (const std::string& ext : associations::FileTypeExtensions())
        EXPECT_TRUE(associations::IsAssociated(places, ext)) << ext;

    // Turning off gives back what was there: the other program's default returns unchanged in
    // mimeapps.list.
    ApplyFileTypeChoice(false);
    EXPECT_FALSE(TheSettings().registerFileTypes);
    EXPECT_FALSE(associations::IsAssociated(places, ".mp3"));
    ini::Document list;
    ASSERT_TRUE(list.Load(dir.File("config/mimeapps.list")));
    EXPECT_EQ(list.GetString("Default Applications", "audio/mpeg", ""), "vlc.desktop;");
}

TEST_F(DesktopTest, StartWithRegisterFileTypesAssociatesWhatIsMissing) {
    WriteIni("[Playback]\nRegisterFileTypes=1\n");
    // The settings are loaded before Create, so RegisterFileTypes=1 is seen; Create then writes
    // the desktop file and the missing associations.
    LoadSettings();
    Create();
    EXPECT_TRUE(associations::IsAssociated(AssociationPlaces(), ".flac"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("data/applications/tunelark.desktop")));
}

// ---- MPRIS2 with the real audio layer ----

class BusSession {
public:
    BusSession() {
        std::string out;
        // Starts a private session bus that forks and prints its address and then its pid on
        // standard output, read below in that order; on failure pid_ stays 0 and Running is false.
        if (test::RunTool({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, &out) != 0) return;
        std::istringstream in(out);
        std::string address;
        in >> address >> pid_;
        // Overwriting DBUS_SESSION_BUS_ADDRESS points the player's service and dbus-send at this
        // bus, not the user's session.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusSession() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The daemon is stopped only when its pid was read; the address is unset either way.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

std::string BusCall(const std::vector<std::string>& args) {
    // Calls a method on the player's well-known bus name and MPRIS2 object path, and returns the
    // printed reply.
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply",
                                     "--dest=org.mpris.MediaPlayer2.tunelark", "/org/mpris/MediaPlayer2"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    test::RunTool(argv, &out);
    return out;
}

std::string BusProperty(const char* name) {
    // Reads a property of the MPRIS2 Player interface; the reply text holds its value, for example
    // "Playing" in quotes.
    return BusCall({"org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                    std::string("string:") + name});
}

TEST_F(DesktopTest, MprisPlaysAndPausesThePlayerAndFollowsIt) {
    BusSession bus;
    ASSERT_TRUE(bus.Running());
    test::TempDir files;
    const std::string tone = test::MakeTone(files, test::AudioFormat::Wav, 20, 22050, 2, "song");
    Create();
    ThePlaylist().entries = {tone};
    PlayIndex(0, true);
    // The status timer is ticked by hand before each PlaybackStatus read; the test relies on it to
    // bring the bus properties up to date.
    MainWindowProc(WM_TIMER, TIMER_STATUS, 0);
    EXPECT_NE(BusProperty("PlaybackStatus").find("\"Playing\""), std::string::npos);
    const std::string metadata = BusProperty("Metadata");
    EXPECT_NE(metadata.find("song.wav"), std::string::npos) << metadata;

    // Bus method calls arrive as messages posted to the window; this polls up to 300 times at 10
    // ms (about 3 s), runs whatever was posted, and returns false if nothing came.
    auto pumpUntilCommand = [&] {
        for (int i = 0; i < 300; ++i) {
            bool any = false;
            host().Pump([&](const test::PostedMessage& m) {
                any = true;
                MainWindowProc(m.msg, m.wParam, m.lParam);
            });
            if (any) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Drained first, so only messages caused by the bus call count.
    host().Drain();
    BusCall({"org.mpris.MediaPlayer2.Player.PlayPause"});
    ASSERT_TRUE(pumpUntilCommand());
    EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PAUSED);
    MainWindowProc(WM_TIMER, TIMER_STATUS, 0);
    EXPECT_NE(BusProperty("PlaybackStatus").find("\"Paused\""), std::string::npos);

    BusCall({"org.mpris.MediaPlayer2.Player.PlayPause"});
    ASSERT_TRUE(pumpUntilCommand());
    EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PLAYING);
    BusCall({"org.mpris.MediaPlayer2.Player.Stop"});
    ASSERT_TRUE(pumpUntilCommand());
    MainWindowProc(WM_TIMER, TIMER_STATUS, 0);
    EXPECT_NE(BusProperty("PlaybackStatus").find("\"Stopped\""), std::string::npos);

    MainWindowProc(WM_DESTROY, 0, 0);  // the service leaves the bus
    created = false;
    // After WM_DESTROY the name has left the bus, so the call returns no status and no "Playing".
    EXPECT_EQ(BusProperty("PlaybackStatus").find("Playing"), std::string::npos);
}

}  // namespace
}  // namespace tl
