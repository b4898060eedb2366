/*
 * Tests podcast episode downloads against a local HTTP test server. It covers file-name cleaning,
 * choosing an extension, single transfers with their spoken failure reasons, and the queued
 * downloader that runs batches, limits concurrent transfers and announces results. DownloadTest
 * starts the engine fixture without audio, points the downloads setting at a temporary path and
 * stops every download before teardown. Workers post WMU_DOWNLOAD_DONE, which is handled only when
 * the test pumps it into OnEpisodeDownloadFinished. So asynchronous tests wait with PumpUntil,
 * then read the last spoken text with Said.
 */
#include "podcasts/episode_downloader.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "audio/engine/engine_env.h"
#include "fixtures/http_server.h"
#include "podcasts/download_commands.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;

// The body repeats A to Z, so a cut or reordered file would differ in content. bytesPerSecond sets
// the server's pace: 2,000,000 bytes at 50,000 per second take 40 s.
HttpResponse Audio(size_t bytes, size_t bytesPerSecond = 0) {
    HttpResponse r;
    r.headers = {{"Content-Type", "audio/mpeg"}};
    r.body.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) r.body[i] = static_cast<char>('A' + i % 26);
    r.bytesPerSecond = bytesPerSecond;
    return r;
}

// Returns regular files as sorted paths relative to dir, so tests can compare against a fixed
// vector. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small file system of its own, mounted for the test (root only).
class SmallDisk {
public:
    SmallDisk(const std::string& path, const char* options) : path_(path) {
        fs::create_directories(path);
        // mount needs root; when it fails, mounted_ stays false so the test can skip instead of
        // failing.
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts lazily, so the unmount succeeds even while a file there is still
        // open.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Separators and other disallowed characters become '_'. Tab becomes a space and other control
// characters are dropped. Leading dots, and trailing dots and spaces, are stripped. Reserved
// device names get a '_' prefix even with an extension, while a longer word such as Console is
// left alone.
TEST(EpisodeFileNames, TitlesStayInsideTheirFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"Episode 1: Cats/Dogs?", "Episode 1_ Cats_Dogs_"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", ""},
        {"...hidden. . ", "hidden"},
        {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x01", "tab here"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1", "_com1"},
        {"Console", "Console"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeFileName(in), out) << in;
    // Over-long titles are cut on a character boundary.
    std::string longTitle;
    // An even resulting length shows the cut did not split one of these two-byte characters.
    for (int i = 0; i < 150; ++i) longTitle += "\xC3\xA9";  // 300 bytes
    const std::string cut = SanitizeFileName(longTitle);
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_EQ(cut.size() % 2, 0u);
}

// The extension comes from the last path segment, with query and fragment removed and its case
// kept. Cases with no dot in the last segment, a dot only in an earlier one, or a very long
// extension all give .mp3.
TEST(EpisodeFileNames, ExtensionFromUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://x/a.mp3", ".mp3"},
        {"http://x/a.M4A?token=1.2", ".M4A"},
        {"http://x/a.ogg#t=10", ".ogg"},
        {"http://x.example/dir/file", ".mp3"},
        {"http://x.example/", ".mp3"},
        {"http://x/a.b/c", ".mp3"},
        {"http://x/a.verylongextension", ".mp3"},
        {"http://x/a.mp%33", ".mp3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ExtensionFromUrl(in), out) << in;
}

class DownloadTest : public test::EngineTest {
protected:
    void SetUp() override {
        // Set before EngineTest::SetUp runs, so that setup starts the engine without audio output.
        startAudio = false;
        EngineTest::SetUp();
        ASSERT_TRUE(server.Start());
        folder = dir.File("downloads");
        TheSettings().downloadsPath = folder;
    }
    void TearDown() override {
        // StopAll runs first, so no worker is still transferring when the engine fixture is torn
        // down.
        EpisodeDownloader::Instance().StopAll();
        EngineTest::TearDown();
    }
    // Hands WMU_DOWNLOAD_DONE to the downloader as the main window does,
    // until `done` or the deadline; `each` runs on every turn.
    bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& each = {}, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Two turns: the second speaks what handling the first queued, and
            // a download that ends in between is handled there too.
            for (int turn = 0; turn < 2; ++turn)
                for (const test::PostedMessage& m : Pump())
                    if (m.msg == WMU_DOWNLOAD_DONE) OnEpisodeDownloadFinished(m.wParam, m.lParam != 0);
            // each runs after that turn's messages are handled and before done is checked, so it
            // sees the counts they produced.
            if (each) each();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            // The short sleep keeps the loop from spinning while workers transfer.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string Said() {
        // Pumping first lets speech queued by posted messages be spoken before the last utterance
        // is read.
        Pump();
        return speech->Last();
    }
    bool AllFinished() {
        const EpisodeDownloader& d = EpisodeDownloader::Instance();
        return d.ActiveCount() == 0 && d.QueuedCount() == 0;
    }
    // An empty path gives an episode with no audio address; any other path becomes a URL on the
    // test server.
    PodcastEpisode Episode(const std::string& title, const std::string& path) {
        return {title, "", path.empty() ? std::string() : server.Url(path), ""};
    }

    test::HttpServer server;
    std::string folder;
};

// One download succeeds into a subfolder that does not exist yet. Then three fail with exact
// reasons: a 404 page, a body shorter than its Content-Length, and a path the server never
// registered, which also answers 404.
TEST_F(DownloadTest, FileTransfersAndTheirFailures) {
    server.Serve("/ok.mp3", Audio(100000));
    HttpResponse missing = Audio(50);
    missing.status = 404;
    missing.reason = "Not Found";
    server.Serve("/missing.mp3", missing);
    HttpResponse drop = Audio(40000);  // says 1 MB, sends 40 kB, hangs up
    // The real length is left out, so the header pushed next is the only length the client sees.
    drop.omitContentLength = true;
    drop.headers.push_back({"Content-Length", "1000000"});
    server.Serve("/drop.mp3", drop);
    http::CancelFlag cancel;

    const DownloadResult ok = DownloadEpisodeFile(server.Url("/ok.mp3"), folder + "/sub/ok.mp3", cancel);
    EXPECT_TRUE(ok.ok) << ok.failure;
    EXPECT_EQ(fs::file_size(folder + "/sub/ok.mp3"), 100000u);

    struct Case {
        const char* path;
        const char* failure;
    };
    for (const Case& c : {Case{"/missing.mp3", "the server answered 404"},
                          Case{"/drop.mp3", "the transfer was cut short"},
                          Case{"/nowhere.mp3", "the server answered 404"}}) {
        const DownloadResult r = DownloadEpisodeFile(server.Url(c.path), folder + "/x.mp3", cancel);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.failure, c.failure) << c.path;
    }
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"sub/ok.mp3"});  // no partial file stays

    // A file that took the name meanwhile is never replaced.
    const DownloadResult again = DownloadEpisodeFile(server.Url("/ok.mp3"), folder + "/sub/ok.mp3", cancel);
    EXPECT_TRUE(again.ok);
    // The taken name gets " (2)" before its extension, and the first file stays in place.
    EXPECT_EQ(again.savedPath, folder + "/sub/ok (2).mp3");

    // Only web addresses are fetched.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "http:/etc/passwd"}) {
        const DownloadResult r = DownloadEpisodeFile(url, folder + "/local.mp3", cancel);
        EXPECT_FALSE(r.ok) << url;
        EXPECT_EQ(r.failure, "the episode's address is not a web address") << url;
    }
    EXPECT_FALSE(fs::exists(folder + "/local.mp3"));
}

TEST_F(DownloadTest, RemovingTheFolderMidDownloadFailsAtTheNextWrite) {
    server.Serve("/long.mp3", Audio(2000000, 50000));  // 40 s at this pace
    http::CancelFlag cancel;
    const std::string sub = folder + "/feed";
    // The remover waits up to 4 s (400 tries of 10 ms) for the .part file, lets 200 ms of data
    // arrive, then deletes the whole feed folder.
    std::thread remover([&] {
        for (int i = 0; i < 400 && !fs::exists(sub + "/long.mp3.part"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::error_code ec;
        fs::remove_all(sub, ec);
    });
    const auto start = std::chrono::steady_clock::now();
    const DownloadResult r = DownloadEpisodeFile(server.Url("/long.mp3"), sub + "/long.mp3", cancel);
    const auto took = std::chrono::steady_clock::now() - start;
    remover.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, "the download folder was removed");
    EXPECT_LT(took, std::chrono::seconds(20));  // not the whole 40 s transfer
    EXPECT_FALSE(fs::exists(sub));
}

// Eight episodes share one audio address and one has its own, so only two files are fetched. The
// first title, Part 1, names the shared file, and the announcement counts the seven others.
TEST_F(DownloadTest, DownloadAllCountsEpisodesSharingOneFile) {
    server.Serve("/same.mp3", Audio(1000));
    server.Serve("/other.mp3", Audio(1000));
    std::vector<PodcastEpisode> episodes;
    for (int i = 1; i <= 8; ++i) episodes.push_back(Episode("Part " + std::to_string(i), "/same.mp3"));
    episodes.push_back(Episode("Other", "/other.mp3"));
    DownloadAllEpisodes(episodes, "");
    EXPECT_EQ(Said(), "Downloading 2 episodes, 7 share the audio of another episode");
    ASSERT_TRUE(PumpUntil([&] { return AllFinished(); }));
    EXPECT_EQ(Said(), "2 downloads complete");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Other.mp3", "Part 1.mp3"}));

    // A second press while the first batch still runs: nothing is queued twice.
    server.Serve("/slow.mp3", Audio(400000, 20000));
    DownloadAllEpisodes({Episode("Slow", "/slow.mp3")}, "");
    EXPECT_EQ(Said(), "Downloading 1 episode");
    DownloadAllEpisodes({Episode("Slow again", "/slow.mp3")}, "");
    EXPECT_EQ(Said(), "No episodes to download, 1 already downloading");
}

TEST_F(DownloadTest, UnwritableFolderAndFullDiskAreSpokenClearly) {
    const std::string readOnly = dir.File("ro");
    std::unique_ptr<SmallDisk> roDisk;
    // Root ignores permission bits, so as root the folder is made read-only by remounting a small
    // tmpfs. Other users get a folder the owner may only read and search.
    if (geteuid() == 0) {
        roDisk = std::make_unique<SmallDisk>(readOnly, "size=64k");
        if (!roDisk->Mounted()) GTEST_SKIP() << "cannot mount a test file system";
        ASSERT_EQ(::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        fs::create_directories(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    server.Serve("/ep.mp3", Audio(300000));
    http::CancelFlag cancel;
    DownloadResult r = DownloadEpisodeFile(server.Url("/ep.mp3"), readOnly + "/ep.mp3", cancel);
    EXPECT_EQ(r.failure, "the downloads folder cannot be written");

    TheSettings().downloadsPath = readOnly;
    DownloadSelectedEpisode({Episode("Ep", "/ep.mp3")}, 0, "");
    EXPECT_EQ(Said(), "Cannot write to the downloads folder " + readOnly);
    EXPECT_EQ(EpisodeDownloader::Instance().QueuedCount() + EpisodeDownloader::Instance().ActiveCount(), 0);

    // The 128 KiB tmpfs needs root to mount, and the 300,000-byte episode cannot fit in it.
    if (geteuid() != 0) GTEST_SKIP() << "a full disk needs a small file system of its own";
    SmallDisk small(dir.File("small"), "size=128k");
    ASSERT_TRUE(small.Mounted());
    TheSettings().downloadsPath = dir.File("small");
    DownloadSelectedEpisode({Episode("Big one", "/ep.mp3")}, 0, "");
    ASSERT_TRUE(PumpUntil([&] { return AllFinished(); }));
    EXPECT_EQ(Said(), "Download failed: the disk is full");
    // The partial file is deleted after the failure, leaving the small disk empty.
    EXPECT_TRUE(FilesIn(dir.File("small")).empty());
}

TEST_F(DownloadTest, FiveDownloadsNeverMoreThanThreeAtOnce) {
    std::vector<PodcastEpisode> episodes;
    for (int i = 1; i <= 5; ++i) {
        // 24,000 bytes at 48,000 a second take half a second, long enough for all five to overlap
        // if the downloader allowed it.
        server.Serve("/e" + std::to_string(i) + ".mp3", Audio(24000, 48000));  // half a second each
        episodes.push_back(Episode("Episode " + std::to_string(i), "/e" + std::to_string(i) + ".mp3"));
    }
    DownloadAllEpisodes(episodes, "");
    EXPECT_EQ(Said(), "Downloading 5 episodes");
    // Both values are maxima sampled on every pump turn, so they hold the highest figures reached
    // during the batch.
    int most = 0;
    size_t mostRequests = 0;
    ASSERT_TRUE(PumpUntil([&] { return AllFinished(); },
                          [&] {
                              most = std::max(most, EpisodeDownloader::Instance().ActiveCount());
                              // The server's view: while the first three run, nobody asked for more.
                              if (EpisodeDownloader::Instance().QueuedCount() == 2)
                                  mostRequests = std::max(mostRequests, server.Requests().size());
                          }));
    EXPECT_EQ(most, 3);
    EXPECT_EQ(mostRequests, 3u);
    EXPECT_EQ(Said(), "5 downloads complete");
    EXPECT_EQ(FilesIn(folder).size(), 5u);
}

// The first two "Same" episodes become Same.mp3 and Same (2).mp3, and the third fails with 404.
// "../.." is cleaned to "_" and takes .ogg from its URL. The episode without audio is skipped
// before queueing. With organizeByFeed, files go into the feed folder, whose name My/Feed is
// cleaned to My_Feed.
TEST_F(DownloadTest, BatchNamesNeverCollideAndFailuresAreCounted) {
    server.Serve("/a.mp3", Audio(1000));
    server.Serve("/b.mp3", Audio(1000));
    server.Serve("/c.ogg", Audio(1000));
    TheSettings().organizeByFeed = true;
    const std::vector<PodcastEpisode> episodes = {
        Episode("Same", "/a.mp3"),    Episode("Same", "/b.mp3"),        Episode("Same", "/gone.mp3"),
        Episode("../..", "/c.ogg"),   Episode("No audio", ""),
    };
    DownloadAllEpisodes(episodes, "My/Feed");
    EXPECT_EQ(Said(), "Downloading 4 episodes, 1 skipped");
    ASSERT_TRUE(PumpUntil([&] { return AllFinished(); }));
    EXPECT_EQ(Said(), "3 complete, 1 failed: the server answered 404");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"My_Feed/Same (2).mp3", "My_Feed/Same.mp3",
                                                         "My_Feed/_.ogg"}));
    // Again: every name is on disk now, so nothing is fetched twice.
    DownloadAllEpisodes(episodes, "My/Feed");
    EXPECT_EQ(Said(), "No episodes to download");
}

TEST_F(DownloadTest, SingleDownloadChecksAndAnnouncements) {
    server.Serve("/one.mp3", Audio(2000));
    const std::vector<PodcastEpisode> episodes = {Episode("One", "/one.mp3"), Episode("Silent", "")};
    // Each check speaks its own message before anything is queued: index -1, an episode with no
    // audio, and later an existing file, an empty list and an empty downloads setting.
    DownloadSelectedEpisode(episodes, -1, "");
    EXPECT_EQ(Said(), "No episode selected");
    DownloadSelectedEpisode(episodes, 1, "");
    EXPECT_EQ(Said(), "No audio URL for this episode");
    DownloadSelectedEpisode(episodes, 0, "");
    EXPECT_EQ(Said(), "Downloading");
    ASSERT_TRUE(PumpUntil([&] { return AllFinished(); }));
    EXPECT_EQ(Said(), "Download complete");
    DownloadSelectedEpisode(episodes, 0, "");
    EXPECT_EQ(Said(), "File already exists");
    DownloadAllEpisodes({}, "");
    EXPECT_EQ(Said(), "No episodes loaded");
    TheSettings().downloadsPath.clear();
    DownloadSelectedEpisode(episodes, 0, "");
    EXPECT_EQ(Said(), "Please set a downloads folder in Options");
}

TEST_F(DownloadTest, StoppingAtExitLeavesNoPartialFiles) {
    // Each body takes 20 s at this pace, so both are still running when StopAll is called.
    server.Serve("/slow1.mp3", Audio(400000, 20000));
    server.Serve("/slow2.mp3", Audio(400000, 20000));
    DownloadAllEpisodes({Episode("Slow 1", "/slow1.mp3"), Episode("Slow 2", "/slow2.mp3")}, "");
    ASSERT_TRUE(PumpUntil([&] { return FilesIn(folder).size() == 2; }));  // both partial files exist
    const auto start = std::chrono::steady_clock::now();
    EpisodeDownloader::Instance().StopAll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // StopAll must return within 5 s and also delete both partial files.
    EXPECT_TRUE(FilesIn(folder).empty());
    Pump();  // the workers' last messages arrive after the stop and are ignored
    EXPECT_EQ(EpisodeDownloader::Instance().ActiveCount(), 0);
}

}  // namespace
}  // namespace tl
