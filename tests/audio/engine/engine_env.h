#pragma once
// A running engine for tests: temporary settings and database, a scripted
// window host, recorded speech and the audio layer started on the default
// device (SDL's dummy driver under ctest). Everything is reset afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "app/status.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/tempo/tempo_processor.h"
#include "db/database.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "fixtures/audio_fixtures.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        UseSettingsPath(dir.File("Tunelark.ini"));
        ASSERT_TRUE(OpenDatabaseAt(dir.File("tunelark.db")));
        ThePlaylist().Clear();
        TheEngine() = AudioEngine{};
        SetTempoAlgorithm(0);
        speech = std::make_shared<SpeechLog>();
        SetSpeechKit(std::make_unique<RecordingSpeechKit>(speech));
        EnableSpeech();
        InstallStatusDisplay();  // the engine's redraws reach the fake window
        if (startAudio) {
            ASSERT_TRUE(InitAudio(nullptr));
        }
    }
    void TearDown() override {
        ShutdownAudio();
        DestroyTempoProcessor();
        CloseDatabase();
        ShutdownSpeech();
        ThePlaylist().Clear();
        ResetSettings();
    }

    // Handles queued speech and finished URL opens as the main window does,
    // and returns the other posted messages.
    std::vector<PostedMessage> Pump() {
        std::vector<PostedMessage> others;
        fake.host.Pump([&](const PostedMessage& m) {
            if (m.msg == WMU_SPEAK)
                FlushSpeech();
            else if (m.msg == WMU_URL_OPENED)
                OnUrlOpened(m.wParam);
            else
                others.push_back(m);
        });
        return others;
    }

    // Pumps until no URL open runs. False when one still runs after `timeoutMs`.
    bool FinishUrlOpens(int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Pump();
            if (!UrlOpenPending()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Pumps until `want` messages `msg` arrived or `timeoutMs` passed; then
    // waits `settleMs` more to catch extra ones.
    std::vector<PostedMessage> WaitFor(unsigned msg, size_t want, int timeoutMs, int settleMs = 0) {
        std::vector<PostedMessage> found;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (found.size() < want && std::chrono::steady_clock::now() < deadline) {
            for (const PostedMessage& m : Pump())
                if (m.msg == msg) found.push_back(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (settleMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            for (const PostedMessage& m : Pump())
                if (m.msg == msg) found.push_back(m);
        }
        return found;
    }

    std::string Tone(double seconds, const std::string& stem, int rate = 8000, int channels = 1) {
        return MakeTone(dir, AudioFormat::Wav, seconds, rate, channels, stem);
    }

    bool startAudio = true;
    TempDir dir;
    ScopedFakeHost fake;
    std::shared_ptr<SpeechLog> speech;
};

}  // namespace tl::test
