// Network streams against local servers: a canned HTTP server and a real
// Icecast fed by ffmpeg.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "fixtures/audio_fixtures.h"
#include "fixtures/http_server.h"
#include "fixtures/icecast.h"
#include "platform/audio/bass.h"
#include "platform/audio/decode/decoder.h"
#include "platform/audio/decode/url_open_limits.h"
#include "test_support.h"

namespace tl::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a path that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Turns a missing BASS_TAG_META block into "", so callers can compare or search without a null
// check.
std::string Meta(audio::Decoder& d) {
    const char* m = d.GetTags(BASS_TAG_META);
    return m ? m : "";
}

// Reads like the update thread does: never blocking, sleeping when stalled.
// Stops at the end, after `maxWait`, or when `until` says so.
template <class Until>
audio::ReadStatus Drain(audio::Decoder& d, std::chrono::milliseconds maxWait, Until until) {
    // Room for 4096 frames of interleaved samples at the decoder's channel count.
    std::vector<float> buf(4096 * size_t(d.Info().chans));
    const auto stop = Clock::now() + maxWait;
    audio::ReadStatus st = audio::ReadStatus::Ok;
    // `until` is checked before each read, so a condition already true returns Ok without reading
    // anything.
    while (Clock::now() < stop && !until()) {
        d.Read(buf.data(), 4096, st);
        if (st == audio::ReadStatus::End || st == audio::ReadStatus::Error) break;
        // Stalled means no data was ready; sleeping 10 ms avoids spinning. If time runs out, the
        // last read's status, Ok or Stalled, is returned.
        if (st == audio::ReadStatus::Stalled) std::this_thread::sleep_for(10ms);
    }
    return st;
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        BASS_PluginFree(0);
        // 2000 ms time-out, 2000 ms buffer, and playback starts once 50 % of that buffer is
        // filled; the agent string is checked against the request in the first test.
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 2000);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 2000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "TunelarkTest/2.0");
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override { BASS_PluginFree(0); }
    // One folder shared by every test of the suite, created on first use, so generated tones stay
    // on disk for the whole run.
    static TempDir& Dir() {
        static TempDir dir;
        return dir;
    }
    HttpServer server_;
};

TEST_F(NetTest, PlaysAFileOverHttpToItsEnd) {
    const std::string path = MakeTone(Dir(), AudioFormat::Mp3, 3.0, 44100, 2, "http");
    server_.ServeFile("/song.mp3", path, "audio/mpeg");
    // The third argument is false here; the AAC test below passes true to select the opener that
    // accepts only AAC.
    auto d = audio::OpenUrlDecoder(server_.Url("/song.mp3"), BASS_STREAM_DECODE, false);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_EQ(d->Info().ctype, BASS_CTYPE_STREAM_MP3);
    EXPECT_EQ(d->Info().freq, 44100);
    int64_t frames = 0;
    std::vector<float> buf(4096 * 2);
    audio::ReadStatus st = audio::ReadStatus::Ok;
    const auto stop = Clock::now() + 10s;
    // Reads until the stream reports its end, giving up after 10 s.
    while (st != audio::ReadStatus::End && Clock::now() < stop) {
        frames += d->Read(buf.data(), 4096, st);
        if (st == audio::ReadStatus::Stalled) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(st, audio::ReadStatus::End);
    // Allows 1200 frames (about 27 ms) either way for MP3 framing and padding around the 132300
    // frames of 3 s.
    EXPECT_NEAR(double(frames), 3.0 * 44100, 1200);
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().Header("User-Agent"), "TunelarkTest/2.0");
    // The decoder asks for ICY metadata even when fetching a plain file.
    EXPECT_EQ(requests.front().Header("Icy-MetaData"), "1");
}

TEST_F(NetTest, FailuresReportTheirCauseWithinTheTimeOut) {
    // A route that never answers, so the open can only end through the time-out.
    server_.ServeNeverSend("/silent");
    HttpResponse forbidden;
    forbidden.status = 403;
    forbidden.reason = "Forbidden";
    server_.Serve("/forbidden", forbidden);
    HttpResponse text;
    text.body = std::string(20000, 'x');
    text.headers = {{"Content-Type", "text/plain"}};
    server_.Serve("/text", text);
    HttpResponse loop;
    loop.status = 302;
    loop.reason = "Found";
    loop.headers = {{"Location", "/loop"}};
    server_.Serve("/loop", loop);
    HttpResponse page;
    page.body = "<!DOCTYPE html><html><head><title>Radio</title></head><body>" + std::string(4000, 'p') +
                "</body></html>";
    page.headers = {{"Content-Type", "text/html"}};
    server_.Serve("/page", page);
    HttpResponse hangUp;
    hangUp.headers = {{"Content-Type", "audio/mpeg"}};
    hangUp.omitContentLength = true;
    server_.Serve("/hangup", hangUp);

    // A port nobody listens on.
    HttpServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.Url("/x");
    closed.Stop();

    // Each URL with the error code its failed open must leave behind.
    struct Case {
        std::string url;
        int error;
    } cases[] = {
        {server_.Url("/missing.mp3"), BASS_ERROR_HTTP_NOT_FOUND},
        {server_.Url("/forbidden"), BASS_ERROR_FILEOPEN},
        {server_.Url("/silent"), BASS_ERROR_TIMEOUT},
        {server_.Url("/text"), BASS_ERROR_FILEFORM},
        {server_.Url("/page"), BASS_ERROR_FILEFORM},
        {server_.Url("/loop"), BASS_ERROR_FILEOPEN},   // the host answers: not a network fault
        {server_.Url("/hangup"), BASS_ERROR_UNKNOWN},  // closed right after its headers
        {refused, BASS_ERROR_REFUSED},
        {"gopher://127.0.0.1/x", BASS_ERROR_PROTOCOL},
        {"file:///etc/passwd", BASS_ERROR_PROTOCOL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = Clock::now();
        EXPECT_EQ(audio::OpenUrlDecoder(c.url, BASS_STREAM_DECODE, false), nullptr);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        // 4 s is twice the 2000 ms network time-out set in SetUp, so no failure may wait through
        // more than about two time-outs.
        EXPECT_LT(Clock::now() - start, 4s);
    }
}

TEST_F(NetTest, SchemeInCapitalsOpens) {
    const std::string path = MakeTone(Dir(), AudioFormat::Mp3, 1.0, 44100, 2, "caps");
    server_.ServeFile("/caps.mp3", path, "audio/mpeg");
    std::string url = server_.Url("/caps.mp3");
    // Assumes the server's URL begins with "http", whose four letters are replaced.
    url.replace(0, 4, "HTTP");  // as the Open URL dialog may offer it
    EXPECT_NE(audio::OpenUrlDecoder(url, BASS_STREAM_DECODE, false), nullptr) << BASS_ErrorGetCode();
}

TEST_F(NetTest, OpenLimitsShareOneDeadlineAndCancelAtOnce) {
    server_.ServeNeverSend("/silent");
    // Random bytes, trickling: every probe would wait for more until its own time-out.
    std::mt19937 random(7);
    HttpResponse noise;
    for (int i = 0; i < 400000; ++i) noise.body.push_back(static_cast<char>(random()));
    noise.headers = {{"Content-Type", "audio/mpeg"}};
    // At 4000 bytes a second the 400000 bytes take 100 s to send, far longer than any open here.
    noise.bytesPerSecond = 4000;
    server_.Serve("/noise", noise);
    for (const char* route : {"/silent", "/noise"}) {
        SCOPED_TRACE(route);
        // Three opens under one limit of 1 s take about 1 s, not 3 x the 2 s time-out.
        audio::ScopedUrlOpenLimits limits(nullptr, Clock::now() + 1s);
        const auto start = Clock::now();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(audio::OpenUrlDecoder(server_.Url(route), BASS_STREAM_DECODE, false), nullptr);
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
        }
        // Below 2 s: even a single open waiting out its own 2000 ms time-out would break this, and
        // three would take at least 6 s.
        EXPECT_LT(Clock::now() - start, 1900ms);
    }
    // A cancel flag set from another thread ends the open it waits in.
    std::atomic<bool> cancel{false};
    // Sets the flag 200 ms after the open below has started.
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto start = Clock::now();
    {
        audio::ScopedUrlOpenLimits limits(&cancel, Clock::now() + 60s);
        EXPECT_EQ(audio::OpenUrlDecoder(server_.Url("/silent"), BASS_STREAM_DECODE, false), nullptr);
    }
    canceller.join();
    // The deadline is 60 s and the network time-out 2 s, so only the cancel flag can end the open
    // this early.
    EXPECT_LT(Clock::now() - start, 1500ms);
}

TEST_F(NetTest, IcyTitlesArriveInOrderAndTheClosedStreamEnds) {
    const std::string path = MakeTone(Dir(), AudioFormat::Mp3, 2.0, 44100, 2, "icy");
    IcyStream icy;
    icy.audio = ReadFile(path);
    // The titles change while the stream plays; the test expects to see both, in order, before the
    // stream closes.
    icy.metaInt = 4000;
    icy.titles = {"Artist - First", "Artist - Second"};
    icy.bytesPerTitle = 60000;
    icy.totalBytes = 120000;
    server_.ServeIcy("/radio", icy);

    auto d = audio::OpenUrlDecoder(server_.Url("/radio"), BASS_STREAM_DECODE | BASS_STREAM_STATUS, false);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_TRUE(d->Info().live);
    // A live stream has no known length and reports -1.
    EXPECT_EQ(d->Info().lengthFrames, -1);
    const char* icyTags = d->GetTags(BASS_TAG_ICY);
    ASSERT_NE(icyTags, nullptr);
    EXPECT_NE(std::string(icyTags).find("icy-name: Test Radio"), std::string::npos) << icyTags;
    ASSERT_NE(d->GetTags(BASS_TAG_HTTP), nullptr);

    uint64_t generation = d->MetaGeneration();
    std::vector<std::string> seen;
    // Records the title each time MetaGeneration moves; the lambda never returns true, so Drain
    // runs until the stream ends or 10 s pass.
    const auto st = Drain(*d, 10s, [&] {
        if (d->MetaGeneration() != generation) {
            generation = d->MetaGeneration();
            seen.push_back(Meta(*d));
        }
        return false;
    });
    EXPECT_EQ(st, audio::ReadStatus::End);
    // Both changes can happen between two checks, so only the last title is required, and the
    // first is checked only when two were seen.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen.back(), "StreamTitle='Artist - Second';");
    if (seen.size() == 2) {
        EXPECT_EQ(seen.front(), "StreamTitle='Artist - First';");
    }
    // A live stream cannot seek, not even back to its start.
    EXPECT_FALSE(d->SeekFrame(0));
}

// A station served at its own bit rate starts once about a second is
// buffered (not half of a 10 s buffer, nor after a long probe), and the
// buffer goes on filling behind what is played.
TEST_F(NetTest, ThrottledStationStartsAfterItsFirstSecond) {
    // With a 10 s buffer and PREBUF at 50 %, waiting for the prebuffer would take about 5 s at
    // real-time pace, which the upper bound below would catch.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 20000);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 10000);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
    const std::string path = MakeTone(Dir(), AudioFormat::Mp3, 20.0, 44100, 2, "paced");
    IcyStream icy;
    icy.audio = ReadFile(path);
    // Sends the 20 s file at its own pace: its size divided by 20 bytes each second.
    icy.bytesPerSecond = icy.audio.size() / 20;  // real time
    server_.ServeIcy("/paced", icy);

    auto d = audio::OpenUrlDecoder(server_.Url("/paced"), BASS_STREAM_DECODE | BASS_STREAM_STATUS, false);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    const int rate = d->Info().freq;
    const int chans = d->Info().chans;
    // What was there when the open returned: read until the first stall.
    std::vector<float> buf(4096 * size_t(chans));
    int64_t atOpen = 0;
    audio::ReadStatus st = audio::ReadStatus::Ok;
    // Counts the frames already buffered when the open returned, stopping at the first empty or
    // non-Ok read.
    for (;;) {
        const long got = d->Read(buf.data(), 4096, st);
        atOpen += got;
        if (got == 0 || st != audio::ReadStatus::Ok) break;
    }
    // Between 0.8 s and 3 s of frames at the stream's rate.
    EXPECT_GE(atOpen, int64_t(0.8 * rate));
    EXPECT_LT(atOpen, int64_t(3.0 * rate)) << "waited for more than the first second";
    // Played on: the stream keeps coming after the first second.
    int64_t later = 0;
    // Plays on for 2.5 s, then up to 100 more reads, sleeping 20 ms after each empty one, to show
    // at least some new audio arrives after the first second.
    Drain(*d, 2500ms, [&] { return false; });
    for (int i = 0; i < 100 && later < rate / 2; ++i) {
        const long got = d->Read(buf.data(), 4096, st);
        later += got;
        if (got == 0) std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(later, 0);
}

TEST_F(NetTest, AacOpenerRefusesOtherCodecsAndWantsItsAddon) {
    const std::string mp3 = MakeTone(Dir(), AudioFormat::Mp3, 1.0, 44100, 2, "notaac");
    server_.ServeFile("/a.mp3", mp3, "audio/mpeg");
    // The return value is ignored; if loading fails, the M4A open below fails too.
    LoadAddon("bass_aac.so");
    // The AAC opener refuses a valid MP3 with BASS_ERROR_FILEFORM rather than decoding it.
    EXPECT_EQ(audio::OpenUrlDecoder(server_.Url("/a.mp3"), BASS_STREAM_DECODE, true), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    FileRecipe recipe;
    recipe.format = AudioFormat::M4a;
    const std::string m4a = Dir().File("a.m4a");
    ASSERT_TRUE(MakeAudioFile(m4a, recipe));
    server_.ServeFile("/a.m4a", m4a, "audio/mp4");
    auto d = audio::OpenUrlDecoder(server_.Url("/a.m4a"), BASS_STREAM_DECODE, true);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_EQ(d->Info().ctype, BASS_CTYPE_STREAM_MP4);
    // After every add-on is freed, the same M4A URL fails with a format error, so this opener
    // needs bass_aac.
    BASS_PluginFree(0);
    EXPECT_EQ(audio::OpenUrlDecoder(server_.Url("/a.m4a"), BASS_STREAM_DECODE, true), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST(IcecastTest, TitleChangesArriveAndADroppedSourceEndsTheStream) {
    // Needs both icecast2 and ffmpeg; the test is skipped, not failed, when either is missing.
    if (!IcecastServer::Available()) GTEST_SKIP() << "icecast2 or ffmpeg is not installed";
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 2000);
    // Playback starts once 25 % of the 2000 ms buffer is filled.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 25);
    IcecastServer ice;
    ASSERT_TRUE(ice.Start());
    ASSERT_TRUE(ice.StartSource("live.mp3", "Before"));

    auto d = audio::OpenUrlDecoder(ice.MountUrl("live.mp3"), BASS_STREAM_DECODE, false);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_TRUE(d->Info().live);

    ASSERT_TRUE(ice.SetTitle("live.mp3", "Station - New Song"));
    const uint64_t before = d->MetaGeneration();
    // Stops reading as soon as the new title appears, or after 15 s.
    Drain(*d, 15s, [&] { return Meta(*d).find("New Song") != std::string::npos; });
    EXPECT_GT(d->MetaGeneration(), before);
    EXPECT_EQ(Meta(*d), "StreamTitle='Station - New Song';");

    ice.StopSource();
    // Once the source is dropped, the stream must report its end within 20 s.
    EXPECT_EQ(Drain(*d, 20s, [] { return false; }), audio::ReadStatus::End);
}

}  // namespace
}  // namespace tl::test
