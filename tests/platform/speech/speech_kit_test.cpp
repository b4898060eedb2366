#include "platform/speech/speech_kit.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures/speech_server.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SystemSpeechKit, WithoutAnyEngineItIsSilentAndNeverBlocks) {
    // A server address where nothing listens, and no server of its own.
    ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tl-speechd.sock", 1);
    SpeechKitOptions options;
    options.autospawnServer = false;
    options.useEspeak = false;
    const auto begin = Clock::now();
    {
        auto kit = CreateSystemSpeechKit(options);
        for (int i = 0; i < 200; ++i) kit->Say("text number " + std::to_string(i), i % 2 == 0);
        kit->Stop();
        kit->Say("", true);
    }
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    ::unsetenv("SPEECHD_ADDRESS");
}

TEST(SystemSpeechKit, ReportsSilenceOnceNoEngineAnswered) {
    ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tl-speechd.sock", 1);
    SpeechKitOptions options;
    options.autospawnServer = false;
    options.useEspeak = false;
    auto kit = CreateSystemSpeechKit(options);
    bool accepted = true;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (accepted && Clock::now() < deadline) accepted = kit->Say("x", true);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(kit->Stop());
    ::unsetenv("SPEECHD_ADDRESS");
}

// ---- a private speech-dispatcher ----

class ServerSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::SpeechServer::Available()) GTEST_SKIP() << "speech-dispatcher is not installed";
        ASSERT_TRUE(server.Start());
        ::setenv("SPEECHD_ADDRESS", server.Address().c_str(), 1);
        SpeechKitOptions options;
        options.autospawnServer = false;  // only the private server
        options.useEspeak = false;        // a fallback would hide a lost server
        kit = CreateSystemSpeechKit(options);
    }
    void TearDown() override {
        kit.reset();
        ::unsetenv("SPEECHD_ADDRESS");
    }
    // Says `text` again and again, as a user pressing keys would, until the
    // server speaks it (or 30 s pass).
    bool SaysEventually(const std::string& text) {
        for (int i = 0; i < 60; ++i) {
            kit->Say(text, true);
            if (server.WaitFor(text, 500)) return true;
        }
        return false;
    }

    test::SpeechServer server;
    std::unique_ptr<SpeechKit> kit;
};

TEST_F(ServerSpeechTest, SpeechComesBackAfterTheServerIsRestarted) {
    kit->Say("before the restart", true);
    ASSERT_TRUE(server.WaitFor("before the restart"));
    server.Stop();
    kit->Say("while the server is away", true);
    kit->Say("still away", true);
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(SaysEventually("after the restart"));
}

TEST_F(ServerSpeechTest, TextFromOutsideReachesTheServerAsOneLineOfUtf8) {
    // Latin-1 bytes and control characters, as a station may send them; a
    // text the server refuses must not cost the rest of the session.
    kit->Say("Caf\xE9\x01\r\n del Mar\x7F", true);
    EXPECT_TRUE(server.WaitFor("Caf\xC3\xA9 del Mar"));
    kit->Say("next report", true);
    EXPECT_TRUE(server.WaitFor("next report"));
    kit->Say(std::string(4000, 'a'), true);
    kit->Say("after a long text", true);
    EXPECT_TRUE(server.WaitFor("after a long text"));
}

}  // namespace
}  // namespace tl
