#include "platform/speech/speech_kit.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tl
