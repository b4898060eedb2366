/*
 * Speak posts WMU_SPEAK to the host and keeps one pending text, which FlushSpeech hands to the
 * installed kit, stopping it first when interrupting. Nothing is posted before EnableSpeech, after
 * ShutdownSpeech or without a host. The fixture installs a recording kit whose shared log the
 * tests read, and the log outlives the kit.
 */
#include "core/speech_queue.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"

namespace tl {
namespace {

class SpeechQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_shared<test::SpeechLog>();
        SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(log));
    }
    // Shutdown runs while the kit is still installed, so it can silence the kit before the kit is
    // removed.
    void TearDown() override {
        ShutdownSpeech();
        SetSpeechKit(nullptr);
    }
    // Delivers every posted WMU_SPEAK to the flush; returns how many there were.
    int Pump() {
        return fake.host.Pump([](const test::PostedMessage& m) {
            if (m.msg == WMU_SPEAK) FlushSpeech();
        });
    }
    test::ScopedFakeHost fake;
    std::shared_ptr<test::SpeechLog> log;
};

// Each Speak posts, but the slot keeps only the latest text. The first flush speaks "Shuffle on"
// and the second finds the slot empty.
TEST_F(SpeechQueueTest, TwoReportsInOneCommandSpeakOnlyTheLast) {
    EnableSpeech();
    Speak("Volume 50%");
    Speak("Shuffle on");
    EXPECT_EQ(Pump(), 2);  // both posted, one text left in the slot
    EXPECT_EQ(log->said, (std::vector<std::string>{"Shuffle on"}));
    EXPECT_EQ(log->stops, 1);  // interrupt cuts off what was being said
}

TEST_F(SpeechQueueTest, WithoutInterruptNothingIsStopped) {
    EnableSpeech();
    Speak("Recording stopped", false);
    Pump();
    EXPECT_EQ(log->said, (std::vector<std::string>{"Recording stopped"}));
    EXPECT_EQ(log->stops, 0);
}

TEST_F(SpeechQueueTest, BeforeEnableAndAfterShutdownNothingIsPostedOrSpoken) {
    Speak("too early");
    EXPECT_EQ(Pump(), 0);
    EnableSpeech();
    ShutdownSpeech();
    EXPECT_EQ(log->stops, 1);  // shutdown silences the kit
    Speak("too late");
    EXPECT_EQ(Pump(), 0);
    EXPECT_TRUE(log->said.empty());
}

// Without a host, Speak keeps no text, so a flush after the host returns has nothing to say.
TEST_F(SpeechQueueTest, WithoutWindowNothingIsPending) {
    EnableSpeech();
    SetHost(nullptr);
    Speak("no window");
    SetHost(&fake.host);
    FlushSpeech();
    EXPECT_TRUE(log->said.empty());
}

// Empty text still posts, but the flush neither speaks nor stops the kit.
TEST_F(SpeechQueueTest, EmptyTextPostsButSpeaksNothing) {
    EnableSpeech();
    Speak("");
    EXPECT_EQ(Pump(), 1);
    EXPECT_TRUE(log->said.empty());
    EXPECT_EQ(log->stops, 0);
}

// Shutdown empties the slot, so re-enabling and pumping has nothing left to speak.
TEST_F(SpeechQueueTest, ShutdownDropsAPendingText) {
    EnableSpeech();
    Speak("pending");
    ShutdownSpeech();
    EnableSpeech();
    Pump();
    EXPECT_TRUE(log->said.empty());
}

// With no kit installed, Speak still posts and shutdown completes.
TEST_F(SpeechQueueTest, WithoutAKitCommandsStillWork) {
    SetSpeechKit(nullptr);
    EnableSpeech();
    Speak("nobody listens");
    EXPECT_EQ(Pump(), 1);
    ShutdownSpeech();
}

}  // namespace
}  // namespace tl
