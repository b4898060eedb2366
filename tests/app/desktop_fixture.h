#pragma once
// The fixture of the desktop and Options tests: settings, database and XDG
// folders in a temporary folder, a scripted window host, recorded speech,
// and a hotkey backend that records what is registered.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/desktop.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "db/database.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "fixtures/audio_fixtures.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

// What is registered now: id -> (modifiers, key); ids listed in `refuse`
// fail as a combination held by another program does.
struct Registrations {
    std::map<int, std::pair<unsigned, unsigned>> active;
    std::set<int> refuse;
};

class RecordingBackend : public hotkeys::HotkeyBackend {
public:
    explicit RecordingBackend(std::shared_ptr<Registrations> r) : r_(std::move(r)) {}
    bool Register(int id, unsigned mods, unsigned vk) override {
        if (r_->refuse.count(id)) return false;
        r_->active[id] = {mods, vk};
        return true;
    }
    void Unregister(int id) override { r_->active.erase(id); }

private:
    std::shared_ptr<Registrations> r_;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        TheSettings().checkForUpdates = false;  // no release check against the real host
        ResetHotkeys();
        UseSettingsPath(dir.File("Tunelark.ini"));
        reg = std::make_shared<Registrations>();
        SetHotkeyBackend(std::make_unique<RecordingBackend>(reg));
        SetAssociationPlaces({dir.File("data"), dir.File("config"), "/usr/bin/tunelark"});
        log = std::make_shared<test::SpeechLog>();
        SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(log));
    }
    void TearDown() override {
        if (created) MainWindowProc(WM_DESTROY, 0, 0);
        CloseDatabase();
        SetSpeechKit(nullptr);
        ThePlaylist().Clear();
        ResetHotkeys();
    }
    void Create() {
        ASSERT_TRUE(OpenDatabaseAt(dir.File("Tunelark.db")));
        ASSERT_EQ(MainWindowProc(WM_CREATE, 0, 0), 0);
        MainWindowProc(WMU_FINISH_START, 0, 0);  // as the loop does once the window shows
        created = true;
    }
    void WriteIni(const std::string& text) { std::ofstream(dir.File("Tunelark.ini")) << text; }
    std::string Ini() {
        std::ifstream in(dir.File("Tunelark.ini"));
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Commands the handler posted, in order.
    std::vector<int> PostedCommands() {
        std::vector<int> out;
        for (const test::PostedMessage& m : host().Drain())
            if (m.msg == WM_COMMAND) out.push_back(int(m.wParam));
        return out;
    }
    // Runs what was posted (the speech flush among it).
    void Pump() {
        host().Pump([](const test::PostedMessage& m) { MainWindowProc(m.msg, m.wParam, m.lParam); });
    }
    test::FakeHost& host() { return fake.host; }

    test::TempDir dir;
    test::ScopedFakeHost fake;
    std::shared_ptr<Registrations> reg;
    std::shared_ptr<test::SpeechLog> log;
    bool created = false;
};

}  // namespace tl
