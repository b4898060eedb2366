// The update check and download against a local HTTPS server whose
// certificate only this test trusts.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "net/background.h"
#include "settings/settings.h"
#include "update/release_server.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_install.h"

namespace tl::update {
namespace {

namespace fs = std::filesystem;

// Hashes the bytes with libsodium's SHA-256 and spells each of the 32 digest bytes as two
// lowercase hex digits, giving the 64-character form that feeds, DownloadOptions::expectedSha256
// and DownloadOutcome::sha256 all use here.
std::string Sha256Hex(const std::string& data) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static const char k[] = "0123456789abcdef";
    std::string hex;
    // High nibble first: a byte 0xA7 appends 'a' and then '7'; the comma operator lets both
    // appends share one loop body.
    for (unsigned char c : d) hex += k[c >> 4], hex += k[c & 15];
    return hex;
}

// A release feed with one Linux archive at `assetUrl`.
std::string FeedFor(const std::string& body, const std::string& assetUrl, const std::string& sha256) {
    // An empty sha256 leaves the digest field out entirely, so a feed can offer an archive with no
    // digest; body and assetUrl are pasted into the JSON as they are, so they must contain no
    // quotes or backslashes.
    std::string asset = "{\"name\":\"tunelark-linux.tar.gz\",";
    if (!sha256.empty()) asset += "\"digest\":\"sha256:" + sha256 + "\",";
    asset += "\"browser_download_url\":\"" + assetUrl + "\"}";
    // The tag stays v9.9.9 in every feed, yet the 0.0.1 case below is reported as release 0.0.1,
    // so the version comes from the body's Version line rather than from the tag.
    return "[{\"tag_name\":\"v9.9.9\",\"assets\":[" + asset + "],\"body\":\"" + body + "\"}]";
}

// The server, the work folder and the TMPDIR swap live for the whole suite, while each test gets a
// fresh payload, a fresh download path and settings pointing at the server.
class UpdateNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The work folder carries the process id, so two test processes running at once never
        // share a folder or a server's files.
        work_ = new fs::path(fs::temp_directory_path() / ("tl-update-net-" + std::to_string(::getpid())));
        // The update folder lies in the temporary folder: a private one, so
        // players started by other tests at the same time never take the
        // notes these tests leave there.
        if (const char* old = std::getenv("TMPDIR")) oldTmpDir_ = new std::string(old);
        // The tmp folder must exist before TMPDIR names it, since code reading TMPDIR expects a
        // usable folder.
        fs::create_directories(*work_ / "tmp");
        ::setenv("TMPDIR", (*work_ / "tmp").c_str(), 1);
        // The server keeps its TLS files under work_/tls; its CaFile() is the only authority these
        // tests trust, which the untrusted-store case below relies on.
        server_ = new test::ReleaseServer((*work_ / "tls").string());
        ASSERT_TRUE(server_->Start());
    }
    // TMPDIR goes back to its earlier value, or is removed if there was none, so later suites in
    // the same process see the environment they started with.
    static void TearDownTestSuite() {
        if (oldTmpDir_ != nullptr) ::setenv("TMPDIR", oldTmpDir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        delete oldTmpDir_;
        oldTmpDir_ = nullptr;
        delete server_;
        // The error_code form keeps a removal that fails from throwing out of teardown.
        std::error_code ec;
        fs::remove_all(*work_, ec);
        delete work_;
    }
    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        // 300000 bytes is large enough to arrive in several reads, so progress reports several
        // times and the cut and size cases have something to cut.
        payload_ = std::string(300000, '\0');
        // The pattern varies byte by byte, so a truncated, repeated or reordered body changes the
        // digest; for example i = 1 gives 7919 >> 3 = 989, stored as char 989 mod 256 = 221.
        for (size_t i = 0; i < payload_.size(); ++i) payload_[i] = char((i * 7919) >> 3);
        assetFile_ = (*work_ / "asset.bin").string();
        test::WriteAll(assetFile_, payload_);
        server_->File("/asset", assetFile_);
        config_.host = server_->Host();
        config_.caFile = server_->CaFile();
        dest_ = (*work_ / "download.bin").string();
        // Removing any earlier download means every fs::exists(dest_) check sees only what this
        // test's download left behind.
        fs::remove(dest_);
        // RunUpdateCheck takes config_, but StartUpdateCheck, StartUpdateDownload and
        // StartSilentUpdateCheck are given no host, so they are pointed at the server through
        // these settings.
        TheSettings().updateHost = server_->Host();
        TheSettings().updateCaFile = server_->CaFile();
    }
    // Clearing them afterwards keeps later tests from reaching a server that the suite will shut
    // down.
    void TearDown() override {
        TheSettings().updateHost.clear();
        TheSettings().updateCaFile.clear();
    }

    // An empty sha256 leaves expectedSha256 empty, which the redirect and refusal cases use when
    // only the error text matters.
    DownloadOutcome Download(const std::string& url, const std::string& sha256 = "",
                             std::function<bool(uint64_t, uint64_t)> progress = {}) {
        DownloadOptions options;
        options.caFile = server_->CaFile();
        options.expectedSha256 = sha256;
        return DownloadUpdateFile(url, dest_, progress, options);
    }

    // Plays the part of the main loop: each posted message is handled on this thread, so finished
    // background jobs report their results and queued speech is spoken. Returns false once
    // timeoutMs passes without done() becoming true; given a done that is always false, it drains
    // messages for a fixed time instead.
    bool PumpUntil(test::FakeHost& host, const std::function<bool()>& done, int timeoutMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            host.Pump([&](const test::PostedMessage& m) {
                // Background jobs hand their results back only when this runs, so without it no
                // check or download would ever reach the fake host.
                if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
                if (m.msg == WMU_SPEAK) FlushSpeech();
                // A download that passed its checks asks for the install through this message; the
                // tests count the requests rather than install anything.
                if (m.msg == WMU_UPDATE_INSTALL) installRequests_++;
            });
            // The clock is read after pumping, so messages already posted are still handled in the
            // last round.
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Suite-wide state is held through raw pointers because it is built in SetUpTestSuite and
    // freed in TearDownTestSuite, outside any test object's lifetime.
    static fs::path* work_;
    static std::string* oldTmpDir_;
    static test::ReleaseServer* server_;
    std::string payload_, assetFile_, dest_;
    UpdateConfig config_;
    int installRequests_ = 0;
};

fs::path* UpdateNetworkTest::work_ = nullptr;
std::string* UpdateNetworkTest::oldTmpDir_ = nullptr;
test::ReleaseServer* UpdateNetworkTest::server_ = nullptr;

TEST_F(UpdateNetworkTest, CheckReadsTheFeedOverVerifiedHttps) {
    // The digest "ab" is not a full SHA-256, yet the check succeeds: the check only reports the
    // feed, and digests are compared when downloading.
    server_->Text(kReleasePath, FeedFor("**Version:** 9.9.9 from commit 1234abc", server_->Url("/asset"), "ab"));
    UpdateCheckResult r = RunUpdateCheck(config_, false);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.updateAvailable);
    EXPECT_EQ(r.latestVersion, "9.9.9");
    // The commit comes from the word after "commit" in the body.
    EXPECT_EQ(r.latestCommit, "1234abc");
    EXPECT_EQ(r.zipUrl, server_->Url("/asset"));

    // The same feed naming this build's commit: nothing new.
    server_->Text(kReleasePath, FeedFor("commit " + BuildCommit(), server_->Url("/asset"), ""));
    EXPECT_FALSE(RunUpdateCheck(config_, false).updateAvailable);

    // Bad answers.
    server_->Text(kReleasePath, "<html>rate limited</html>");
    // An answer that is not a JSON release list reads as no releases; a release without a matching
    // archive reads as nothing to download.
    EXPECT_EQ(RunUpdateCheck(config_, false).error, kNoReleasesText);
    server_->Text(kReleasePath, "[{\"tag_name\":\"1.0\",\"assets\":[],\"body\":\"\"}]");
    EXPECT_EQ(RunUpdateCheck(config_, false).error, kNoDownloadText);

    // The system's store does not know the test's authority: the
    // certificate is checked, so the check fails like no connection.
    UpdateConfig untrusted = config_;
    // With no CA file the check falls back to the system's trust store, which does not know the
    // server's authority.
    untrusted.caFile.clear();
    EXPECT_EQ(RunUpdateCheck(untrusted, false).error, kConnectFailedText);
    UpdateConfig nobody = config_;
    // Port 1 on the loopback address has no listener, so the connection is refused.
    nobody.host = "127.0.0.1:1";
    EXPECT_EQ(RunUpdateCheck(nobody, false).error, kConnectFailedText);
    nobody.host = "evil.example/path?x=";  // not a host name: never fetched
    // A host containing a path or a query yields no feed URL at all, and the check then reports it
    // as a failed connection.
    EXPECT_EQ(ReleaseFeedUrl(nobody.host, kReleasePath), "");
    EXPECT_EQ(RunUpdateCheck(nobody, false).error, kConnectFailedText);
}

TEST_F(UpdateNetworkTest, ARefusingServerIsNamedAndAnOlderReleaseIsToldAsOlder) {
    for (int status : {403, 429}) {
        // The route is JSON for the test server: an HTTP status plus a body that is itself escaped
        // JSON, as a refusing API would send it.
        server_->Route(kReleasePath, "{\"status\": " + std::to_string(status) +
                                         ", \"body\": \"{\\\"message\\\": \\\"API rate limit exceeded\\\"}\"}");
        // Both 403 and 429 give the rate-limit text rather than the generic connection error.
        EXPECT_EQ(RunUpdateCheck(config_, false).error, kRateLimitText) << status;
    }

    test::ScopedFakeHost scoped;
    auto speech = std::make_shared<test::SpeechLog>();
    SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(speech));
    EnableSpeech();
    server_->Text(kReleasePath, FeedFor("**Version:** 0.0.1", server_->Url("/asset"), Sha256Hex(payload_)));
    StartUpdateCheck(false);
    // The box and the speech reach the host through separate messages, so the wait needs both
    // before checking either.
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return !scoped.host.messageBoxes.empty() && speech->Last() != ""; }));
    const test::ShownMessageBox& box = scoped.host.messageBoxes[0];
    EXPECT_EQ(box.caption, kOlderReleaseCaption);
    EXPECT_EQ(box.text, "Release 0.0.1 is older than this version (" + BuildVersion() + "). Install it anyway?");
    // The low four bits of a message box style pick the button set; MB_DEFBUTTON2 makes the second
    // button, No, the default.
    EXPECT_EQ(box.style & 0xF, MB_YESNO);
    EXPECT_NE(box.style & MB_DEFBUTTON2, 0u);  // No is the default
    EXPECT_EQ(speech->Last(), "Older release available. 0.0.1");
    EXPECT_TRUE(scoped.host.dialogsShown.empty());  // not accepted: nothing downloads
    // Once the question has been answered, no update stays pending, so a later check can ask
    // again.
    EXPECT_FALSE(UpdatePending());
    ShutdownSpeech();
}

TEST_F(UpdateNetworkTest, OneUpdateAtATime) {
    test::ScopedFakeHost scoped;
    server_->Text(kReleasePath, FeedFor("**Version:** 9.9.9", server_->Url("/asset"), Sha256Hex(payload_)));
    // A second result made up in code, with no digest; it is only offered while the first question
    // is open and never downloads.
    UpdateCheckResult second;
    second.updateAvailable = true;
    second.latestVersion = "9.9.8";
    second.zipUrl = server_->Url("/asset");
    // While the first question is open: the start-up check's result arrives
    // and the user asks again from the menu.
    scoped.host.whileMessageBoxShown = [&] {
        if (scoped.host.messageBoxes.size() != 1) return;
        EXPECT_TRUE(UpdatePending());
        // The three attempts are a silent result, a menu result and a new menu check; the test
        // expects two of them to bring the open question forward and none of them to open a second
        // box.
        ShowUpdateCheckResult(second, true);
        ShowUpdateCheckResult(second, false);
        StartUpdateCheck(false);
    };
    scoped.host.messageBoxAnswers = {IDNO};
    StartUpdateCheck(false);
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return !scoped.host.messageBoxes.empty(); }));
    // The run first waits for every background job to end, then drains for 100 ms more, so a late
    // result would still have time to show a box before the count is checked.
    PumpUntil(scoped.host, [] { return RunningBackgroundJobs() == 0; });
    PumpUntil(scoped.host, [] { return false; }, 100);
    EXPECT_EQ(scoped.host.messageBoxes.size(), 1u);  // the first question only, brought forward
    EXPECT_EQ(scoped.host.bringToFrontCount, 2);
    EXPECT_FALSE(UpdatePending());  // No ended it: a new check asks again
    // After the No answer, a fresh check shows a second box, so the refusal did not block later
    // updates.
    StartUpdateCheck(false);
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return scoped.host.messageBoxes.size() == 2; }));
}

TEST_F(UpdateNetworkTest, ADownloadStopsAtThePublishedSizeAndNeedsRoom) {
    // The endless route keeps sending data, so only the 200000-byte cap can end the transfer.
    server_->Route("/endless", "{\"endless\": true}");
    DownloadOptions options;
    options.caFile = server_->CaFile();
    options.maxBytes = 200000;
    DownloadOutcome got = DownloadUpdateFile(server_->Url("/endless"), dest_, {}, options);
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find("larger than the release says"), std::string::npos) << got.error;
    EXPECT_FALSE(fs::exists(dest_));

    // Announced larger than published: refused, at the latest at the limit.
    uint64_t seen = 0;
    // The asset is 300000 bytes, above the 200000 cap, so it is refused either from its announced
    // length or when the cap is reached. The comma expression records the downloaded count and
    // then returns true, letting only the cap stop the transfer.
    got = DownloadUpdateFile(server_->Url("/asset"), dest_, [&](uint64_t d, uint64_t) { return (seen = d), true; },
                             options);
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find("larger than the release says"), std::string::npos) << got.error;
    EXPECT_LE(seen, options.maxBytes);
    EXPECT_FALSE(fs::exists(dest_));

    // Without a published size the cap still holds.
    EXPECT_GT(DownloadOptions{}.maxBytes, 0u);

    // A published size the disk cannot hold: refused before the transfer.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path small = *work_ / "small";
    fs::create_directories(small);
    // The tmpfs holds 1 MiB; maxBytes becomes 4u << 20 = 4194304 bytes. The 300000-byte asset
    // itself would fit, so the refusal has to come from the published size being checked against
    // free space before any byte is written.
    if (std::system(("mount -t tmpfs -o size=1m tunelark-test '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "could not mount a tmpfs";
    options.maxBytes = 4u << 20;
    got = DownloadUpdateFile(server_->Url("/asset"), (small / "dl.bin").string(), {}, options);
    // The unmount comes straight after the call and before the expectations, so the mount is gone
    // whatever they find.
    std::system(("umount '" + small.string() + "'").c_str());
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find("not enough free space"), std::string::npos) << got.error;
}

TEST_F(UpdateNetworkTest, TheDownloadSaysEachQuarterAndTheProgressOnRequest) {
    test::ScopedFakeHost scoped;
    auto speech = std::make_shared<test::SpeechLog>();
    SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(speech));
    EnableSpeech();
    auto progress = std::make_shared<UpdateProgress>();
    // The download reads a shared UpdateProgress; the test writes its fields directly, in place of
    // a transfer thread.
    UpdateDownload download(progress);
    // Pumping for 20 ms lets queued speech reach the log before the last spoken line is read.
    auto said = [&] {
        PumpUntil(scoped.host, [] { return false; }, 20);
        return speech->Last();
    };
    // With no total known yet, asking for progress says only that the download is being prepared.
    download.SpeakProgress();
    EXPECT_EQ(said(), "Preparing download");
    progress->totalBytes = 1000;
    progress->downloadedBytes = 100;
    // 100 of 1000 bytes is 10 percent, below the first quarter, so Refresh says nothing new.
    download.Refresh();
    EXPECT_EQ(said(), "Preparing download");  // below the first quarter: nothing new
    // 260 of 1000 crosses 25 percent. The message gives the exact 26 percent rather than the
    // quarter boundary.
    progress->downloadedBytes = 260;
    download.Refresh();
    EXPECT_EQ(said(), "Downloading update, 26 percent");
    download.SpeakProgress();
    EXPECT_EQ(said(), "Downloading update, 26 percent");
    // The log is cleared so that the next line can show a repeated Refresh in the same quarter
    // saying nothing.
    speech->said.clear();
    download.Refresh();  // the same quarter is said once
    EXPECT_EQ(said(), "");
    progress->downloadedBytes = 500;
    download.Refresh();
    EXPECT_EQ(said(), "Downloading update, 50 percent");
    // 990 of 1000 crosses the third quarter and is spoken as 99 percent.
    progress->downloadedBytes = 990;
    download.Refresh();
    EXPECT_EQ(said(), "Downloading update, 99 percent");
    // With the total back at 0 the size is unknown, so progress is told in megabytes: 3u << 20 =
    // 3145728 bytes reads "3.0 MB", with one decimal.
    progress->totalBytes = 0;
    progress->downloadedBytes = 3u << 20;
    download.SpeakProgress();
    EXPECT_EQ(said(), "Downloading update, 3.0 MB");
    ShutdownSpeech();
}

TEST_F(UpdateNetworkTest, TheNewProgramSaysWhichVersionItWasUpdatedTo) {
    test::ScopedFakeHost scoped;
    auto speech = std::make_shared<test::SpeechLog>();
    SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(speech));
    EnableSpeech();
    const std::string dir = UpdateDownloadDir();
    ASSERT_FALSE(dir.empty());
    // The done note holds the version followed by a newline; the spoken text drops the newline,
    // and the note is removed once it has been read.
    test::WriteAll(UpdateDonePath(), "9.9.9\n");
    ReportFailedUpdate();
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return speech->Last() != ""; }));
    EXPECT_EQ(speech->Last(), "Updated to 9.9.9");
    EXPECT_FALSE(fs::exists(UpdateDonePath()));  // said once
    EXPECT_TRUE(scoped.host.messageBoxes.empty());
    ShutdownSpeech();
}

TEST_F(UpdateNetworkTest, DownloadWritesTheFileAndReportsProgress) {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const DownloadOutcome got = Download(server_->Url("/asset"), Sha256Hex(payload_), [&](uint64_t d, uint64_t t) {
        calls.push_back({d, t});
        return true;
    });
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.sha256, Sha256Hex(payload_));
    EXPECT_EQ(test::ReadAll(dest_), payload_);
    ASSERT_FALSE(calls.empty());
    // The last progress report equals the full payload size, and no later report is smaller than
    // an earlier one.
    EXPECT_EQ(calls.back().first, payload_.size());
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);
    // The saved file gives no permission bits to others.
    EXPECT_EQ(fs::status(dest_).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(UpdateNetworkTest, RedirectsAreFollowedOnlyOverHttpsAndOnlySoFar) {
    // hop1 redirects to a full URL with the default status; hop2 gives a 301 with a relative
    // "/asset", resolved against the same server.
    server_->Route("/hop1", "{\"location\": " + test::JsonText(server_->Url("/hop2")) + "}");
    server_->Route("/hop2", "{\"status\": 301, \"location\": \"/asset\"}");
    const DownloadOutcome chain = Download(server_->Url("/hop1"), Sha256Hex(payload_));
    ASSERT_TRUE(chain.ok) << chain.error;
    EXPECT_EQ(test::ReadAll(dest_), payload_);

    // A route that redirects to itself must end with the redirect-limit error, and leave no file
    // behind.
    server_->Route("/loop", "{\"location\": \"/loop\"}");
    const DownloadOutcome loop = Download(server_->Url("/loop"));
    EXPECT_FALSE(loop.ok);
    EXPECT_NE(loop.error.find("redirected too many times"), std::string::npos) << loop.error;
    EXPECT_FALSE(fs::exists(dest_));

    // Host() has the form address:port, so the text after the colon is the port; the plain-http
    // address therefore names the same server.
    const std::string plain = "http://127.0.0.1:" + server_->Host().substr(server_->Host().find(':') + 1) + "/asset";
    server_->Route("/to-http", "{\"location\": " + test::JsonText(plain) + "}");
    // A redirect to plain http and a plain-http starting address are refused with the same words,
    // before anything is written.
    for (const std::string& url : {server_->Url("/to-http"), plain}) {
        const DownloadOutcome refused = Download(url);
        EXPECT_FALSE(refused.ok) << url;
        EXPECT_EQ(refused.error, "The download address does not use https.") << url;
        EXPECT_FALSE(fs::exists(dest_)) << url;
    }
}

TEST_F(UpdateNetworkTest, BrokenDownloadsFailAndLeaveNoFile) {
    server_->File("/no-length", assetFile_, "\"no_length\": true");
    std::vector<uint64_t> totals;
    const DownloadOutcome noLength = Download(server_->Url("/no-length"), Sha256Hex(payload_), [&](uint64_t, uint64_t t) {
        totals.push_back(t);
        return true;
    });
    ASSERT_TRUE(noLength.ok) << noLength.error;  // the close ends it; the digest vouches for it
    // Without a Content-Length every progress report gives a total of 0.
    for (uint64_t t : totals) EXPECT_EQ(t, 0u);
    // 300000 bytes is about 0.286 MiB, shown as 0.3 MB; an unknown total shows as 0.0 MB and 0%.
    EXPECT_EQ(ProgressText(payload_.size(), 0), "Downloading: 0.3 MB / 0.0 MB (0%)");

    struct Broken {
        const char* path;
        std::string route;
        std::string sha256;
        bool mismatch;
    };
    // Five ways a download can fail: the body cut at 1000 bytes despite its announced length, an
    // unrouted path (404), an empty body, a wrong digest of 64 zeros, and a cut with no length
    // where only the correct digest shows the loss. Only the digest cases set digestMismatch.
    const std::vector<Broken> cases = {
        {"/cut", "{\"body_file\": " + test::JsonText(assetFile_) + ", \"cut_at\": 1000}", "", false},
        {"/missing", "", "", false},  // 404
        {"/empty", "{\"body\": \"\"}", "", false},
        {"/asset", "", std::string(64, '0'), true},
        {"/cut-unannounced", "{\"body_file\": " + test::JsonText(assetFile_) + ", \"cut_at\": 1000, \"no_length\": true}",
         Sha256Hex(payload_), true},
    };
    for (const Broken& c : cases) {
        // An empty route keeps whatever /asset already serves, or leaves /missing unrouted.
        if (!c.route.empty()) server_->Route(c.path, c.route);
        const DownloadOutcome got = Download(server_->Url(c.path), c.sha256);
        EXPECT_FALSE(got.ok) << c.path;
        EXPECT_FALSE(got.cancelled) << c.path;
        EXPECT_FALSE(got.error.empty()) << c.path;
        EXPECT_EQ(got.digestMismatch, c.mismatch) << c.path;
        EXPECT_FALSE(fs::exists(dest_)) << c.path;
    }
}

TEST_F(UpdateNetworkTest, CancelStopsAndDeletesThePartialFile) {
    // The transfer is throttled, so it is still running when the callback turns false.
    server_->File("/slow", assetFile_, "\"rate\": 100000");
    int calls = 0;
    // The callback returns true on calls one and two and false on call three; exactly three calls
    // means no progress is reported after the cancel.
    const DownloadOutcome got = Download(server_->Url("/slow"), "", [&](uint64_t, uint64_t) { return ++calls < 3; });
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(UpdateNetworkTest, AFullDiskFailsTheDownloadClearly) {
    // A file-size limit stands in for a full disk: writes past it fail.
    const pid_t child = ::fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // 100000 bytes is below the 300000-byte asset, so writing fails partway through.
        rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const DownloadOutcome got = Download(server_->Url("/asset"));
        // The error must begin with the write-failure text, and the partial file must be gone.
        // _exit reports the result through the exit status without running the child's copy of the
        // test framework's exit handling.
        const bool clear = !got.ok && got.error.find("Could not write the update file") == 0 && !fs::exists(dest_);
        ::_exit(clear ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent passes only if the child exited normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(UpdateNetworkTest, AcceptedUpdateDownloadsVerifiedAndAsksForInstall) {
    test::ScopedFakeHost scoped;
    auto speech = std::make_shared<test::SpeechLog>();
    SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(speech));
    EnableSpeech();
    // Answering Yes to the question starts the download.
    scoped.host.messageBoxAnswers = {IDYES};
    server_->File("/dl/tunelark-linux.tar.gz", assetFile_);
    server_->Text(kReleasePath,
                  FeedFor("**Version:** 9.9.9", server_->Url("/dl/tunelark-linux.tar.gz"), Sha256Hex(payload_)));

    StartUpdateCheck(false);
    // The download's request to install is the last step, so waiting for it covers the check, the
    // question, the transfer and the verification.
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return installRequests_ > 0; }));
    ASSERT_EQ(scoped.host.messageBoxes.size(), 1u);
    EXPECT_EQ(scoped.host.messageBoxes[0].caption, "Update Available");
    EXPECT_EQ(scoped.host.messageBoxes[0].text,
              "A new version of Tunelark is available!\n\nCurrent version: " + BuildVersion() + " (" + BuildCommit() +
                  ")\nLatest version: 9.9.9\n\nDo you want to download and install the update?");
    EXPECT_EQ(speech->Last(), "Update available. 9.9.9");
    EXPECT_EQ(scoped.host.dialogsShown, std::vector<int>{kUpdateProgressDialogId});
    // The finished download no longer counts as current, but its file stays, saved under a fixed
    // name rather than the name the asset has on the server.
    EXPECT_EQ(CurrentUpdateDownload(), nullptr);
    ASSERT_FALSE(DownloadedUpdatePath().empty());
    EXPECT_EQ(fs::path(DownloadedUpdatePath()).filename(), "Tunelark-update.tar.gz");
    EXPECT_EQ(test::ReadAll(DownloadedUpdatePath()), payload_);

    // The file gone before the install: the user is told.
    fs::remove(DownloadedUpdatePath());
    // Installing with the file gone tells the user and leaves the program running.
    InstallUpdate();
    ASSERT_EQ(scoped.host.messageBoxes.size(), 2u);
    EXPECT_EQ(scoped.host.messageBoxes[1].text, kFileNotFoundText);
    EXPECT_FALSE(scoped.host.closed);
    ShutdownSpeech();
}

TEST_F(UpdateNetworkTest, UnverifiableOrMismatchedUpdatesAreRefused) {
    test::ScopedFakeHost scoped;
    UpdateCheckResult result;
    result.updateAvailable = true;
    result.latestVersion = "9.9.9";
    result.zipUrl = server_->Url("/asset");

    // An archive with no digest is refused straight away, before any pumping: the box is already
    // there and no progress dialog has opened.
    StartUpdateDownload(result);  // no digest in the feed
    ASSERT_EQ(scoped.host.messageBoxes.size(), 1u);
    EXPECT_EQ(scoped.host.messageBoxes[0].text, kNoDigestText);
    EXPECT_TRUE(scoped.host.dialogsShown.empty());

    // A well-formed but wrong digest passes the first test, downloads, then fails verification,
    // with no install request and no file left behind.
    result.zipDigest = std::string(64, 'e');
    StartUpdateDownload(result);
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return scoped.host.messageBoxes.size() == 2; }));
    EXPECT_EQ(scoped.host.messageBoxes[1].text, kDigestMismatchText);
    EXPECT_EQ(scoped.host.messageBoxes[1].caption, "Update Error");
    EXPECT_EQ(installRequests_, 0);
    EXPECT_FALSE(fs::exists(fs::path(UpdateDownloadDir()) / "Tunelark-update.tar.gz"));
}

TEST_F(UpdateNetworkTest, CancelledDownloadSaysNothingAndKeepsNothing) {
    test::ScopedFakeHost scoped;
    // At this rate the 300000-byte asset takes several seconds, leaving time to cancel in
    // mid-transfer.
    server_->File("/slow/tunelark-linux.tar.gz", assetFile_, "\"rate\": 60000");
    UpdateCheckResult result;
    result.zipUrl = server_->Url("/slow/tunelark-linux.tar.gz");
    result.zipDigest = Sha256Hex(payload_);
    StartUpdateDownload(result);
    ASSERT_NE(CurrentUpdateDownload(), nullptr);
    const fs::path partial = fs::path(UpdateDownloadDir()) / "Tunelark-update.tar.gz";
    // Waiting until the partial file has data makes sure the cancel hits a transfer already in
    // progress.
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return fs::exists(partial) && fs::file_size(partial) > 0; }));
    CurrentUpdateDownload()->Cancel();
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return CurrentUpdateDownload() == nullptr; }));
    EXPECT_TRUE(scoped.host.messageBoxes.empty());
    EXPECT_EQ(installRequests_, 0);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(UpdateNetworkTest, SilentCheckSaysNothingUnlessThereIsAnUpdate) {
    test::ScopedFakeHost scoped;
    server_->Text(kReleasePath, FeedFor("commit " + BuildCommit(), server_->Url("/asset"), ""));
    // A check that finds nothing new, and one that cannot connect, both stay silent when started
    // this way.
    StartSilentUpdateCheck(0);
    ASSERT_TRUE(PumpUntil(scoped.host, [] { return RunningBackgroundJobs() == 0; }));
    PumpUntil(scoped.host, [] { return false; }, 50);
    // Only the settings carry the host for this path, so pointing them at port 1 makes the next
    // silent check fail.
    TheSettings().updateHost = "127.0.0.1:1";  // down
    StartSilentUpdateCheck(0);
    ASSERT_TRUE(PumpUntil(scoped.host, [] { return RunningBackgroundJobs() == 0; }));
    PumpUntil(scoped.host, [] { return false; }, 50);
    EXPECT_TRUE(scoped.host.messageBoxes.empty());

    // Asked for, both are answered.
    StartUpdateCheck(false);
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return scoped.host.messageBoxes.size() == 1; }));
    // A check the user asked for reports a failed connection under the Check for Updates caption.
    EXPECT_EQ(scoped.host.messageBoxes[0].text, kConnectFailedText);
    EXPECT_EQ(scoped.host.messageBoxes[0].caption, "Check for Updates");
    TheSettings().updateHost = server_->Host();
    StartUpdateCheck(false);
    ASSERT_TRUE(PumpUntil(scoped.host, [&] { return scoped.host.messageBoxes.size() == 2; }));
    EXPECT_EQ(scoped.host.messageBoxes[1].text, kNoUpdatesText);

    // A pending start-up check ends with the program and says nothing.
    StartSilentUpdateCheck(3000);
    const auto start = std::chrono::steady_clock::now();
    StopBackgroundWork();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(RunningBackgroundJobs(), 0);
}

}  // namespace
}  // namespace tl::update
