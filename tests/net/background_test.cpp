// Ending background work: a long scan in a job ends soon after the job is
// cancelled, and stopping all work at the end never waits forever, even for
// a job that ignores its flag.
#include "net/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_host.h"
#include "podcasts/feed.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A feed of `items` items, each with a title of numeric references.
std::string FeedOfItems(int items) {
    std::string feed = "<rss><channel><title>T</title>";
    for (int i = 0; i < items; ++i)
        feed += "<item><title>&#65;&#66;</title><enclosure url=\"https://example.com/a.mp3\"/></item>";
    return feed + "</channel></rss>";
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (SecondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class BackgroundStopTest : public ::testing::Test {
protected:
    void TearDown() override { StopBackgroundWork(); }
    test::ScopedFakeHost host;
};

TEST_F(BackgroundStopTest, ACancelledJobEndsItsFeedScan) {
    const std::string feed = FeedOfItems(2000);
    std::atomic<int> cancelledTags{-1}, freeTags{-1};
    http::CancelFlag cancelled;
    cancelled.Cancel();
    RunInBackground([&]() -> std::function<void()> {
        std::string title;
        std::vector<PodcastEpisode> episodes;
        cancelledTags = ParseFeed(feed, title, episodes);
        return {};
    }, cancelled);
    RunInBackground([&]() -> std::function<void()> {
        std::string title;
        std::vector<PodcastEpisode> episodes;
        freeTags = ParseFeed(feed, title, episodes);
        return {};
    });
    ASSERT_TRUE(WaitFor([&] { return cancelledTags >= 0 && freeTags >= 0; }, 30));
    EXPECT_EQ(cancelledTags, 0);
    EXPECT_EQ(freeTags, 2000);
    // Outside a job nothing is cancelled.
    EXPECT_FALSE(CurrentJobCancelled());
}

TEST_F(BackgroundStopTest, StopEndsALongParseSoon) {
    // Parses over and over until cancelled, as a scan of a very long answer
    // would run on: stopping must not wait for an end that never comes.
    const std::string feed = FeedOfItems(20000);
    std::atomic<bool> started{false};
    RunInBackground([&]() -> std::function<void()> {
        started = true;
        while (!CurrentJobCancelled()) {
            std::string title;
            std::vector<PodcastEpisode> episodes;
            (void)ParseFeed(feed, title, episodes);
        }
        return {};
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    StopBackgroundWork();
    EXPECT_LT(SecondsSince(start), 5.0);  // about a second; generous for a loaded machine
    EXPECT_EQ(RunningBackgroundJobs(), 0);
    EXPECT_EQ(AbandonedBackgroundJobs(), 0);
}

TEST_F(BackgroundStopTest, StopNeverWaitsForeverForAStuckWorker) {
    std::atomic<bool> release{false}, started{false}, delivered{false};
    RunInBackground([&]() -> std::function<void()> {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // ignores its flag
        return [&] { delivered = true; };
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 30));
    const auto start = Clock::now();
    StopBackgroundWork();
    EXPECT_LT(SecondsSince(start), 10.0);  // the bound is two seconds
    EXPECT_EQ(AbandonedBackgroundJobs(), 1);
    // The worker ends later on its own; its answer is dropped.
    release = true;
    ASSERT_TRUE(WaitFor([] { return AbandonedBackgroundJobs() == 0; }, 30));
    RunFinishedBackgroundTasks();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace tl
