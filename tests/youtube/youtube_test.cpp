// Searching, listing and resolving against a stand-in yt-dlp and a local
// server standing for the Data API.

#include "youtube/youtube.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/http_server.h"
#include "net/url_encode.h"
#include "youtube/ytdlp_stand_in.h"

namespace yt = tl::youtube;
using tl::test::FlatEntry;
using tl::test::HttpResponse;
using tl::test::HttpServer;
using tl::test::YtDlpStandIn;

namespace {

TEST(YouTubeUrl, Classification) {
    struct Case {
        const char* text;
        bool found;
        const char* id;
        bool playlist, channel;
    } cases[] = {
        {"https://www.youtube.com/watch?v=abc123&t=5", true, "abc123", false, false},
        {"https://www.youtube.com/watch?v=abc123&list=PL9z#x", true, "PL9z", true, false},
        {"https://www.youtube.com/playlist?list=PLq w", true, "PLq", true, false},
        {"https://www.youtube.com/channel/UC42/videos", true, "UC42", false, true},
        {"https://www.youtube.com/@someone?x=1", true, "someone", false, true},
        {"https://youtu.be/dQw4?si=xyz", true, "dQw4", false, false},
        {"https://www.youtube.com/", false, "", false, false},
        {"https://www.youtube.com/watch?v=", false, "", false, false},
        {"lofi beats", false, "", false, false},
    };
    for (const Case& c : cases) {
        yt::YouTubeUrlInfo info;
        EXPECT_EQ(yt::ClassifyYouTubeUrl(c.text, info), c.found) << c.text;
        EXPECT_EQ(info.id, c.id) << c.text;
        EXPECT_EQ(info.isPlaylist, c.playlist) << c.text;
        EXPECT_EQ(info.isChannel, c.channel) << c.text;
    }
    EXPECT_TRUE(yt::LooksLikeYouTubeUrl("youtube.com/x"));
    EXPECT_TRUE(yt::LooksLikeYouTubeUrl("youtu.be"));
    EXPECT_FALSE(yt::LooksLikeYouTubeUrl("a youtube video"));
}

// The input mixes the cases the parser must survive: a leading warning line, a CRLF ending, a
// non-JSON line, a blank line, an entry with an empty title, the `fulltitle`/`uploader`
// alternatives, a float duration, `duration_string`, and a final line cut off before its closing
// brace.
TEST(YouTubeParse, LinesOfYtDlpOutput) {
    std::string out = "WARNING: [youtube] falling back to another client\n" +
                      FlatEntry("id1", "Caf\\u00e9 \\\"live\\\" \\ud83c\\udfb5", "Chan", "225") + "\r\n" +
                      "not json at all\n\n" + FlatEntry("id2", "", "Nobody", "null") +
                      "{\"id\": \"id3\", \"fulltitle\": \"Long one\", \"uploader\": \"Up\", \"duration\": 3725.0}\n" +
                      "{\"id\": \"id4\", \"title\": \"Listed\", \"duration_string\": \"4:05\", \"duration\": 245}\n" +
                      "{\"id\": \"id5\", \"title\": \"Two\\nlines\"";  // cut off at the end
    auto r = yt::ParseYtDlpLines(out);
    // Four results: the warning, non-JSON and blank lines are skipped, and id2 (empty title, null
    // duration) is dropped, leaving id1, id3, id4 and id5.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].videoId, "id1");
    EXPECT_EQ(r[0].title, "Café \"live\" \xF0\x9F\x8E\xB5");
    EXPECT_EQ(r[0].channel, "Chan");
    // 225 seconds is 3*60 + 45, so the duration is shown as minutes and zero-padded seconds.
    EXPECT_EQ(r[0].duration, "3:45");
    EXPECT_EQ(yt::ResultLine(r[0]), "Café \"live\" \xF0\x9F\x8E\xB5 - Chan [3:45]");
    EXPECT_EQ(r[1].title, "Long one");
    EXPECT_EQ(r[1].channel, "Up");
    // 3725.0 is 3600 + 2*60 + 5, so hours appear and the minutes are padded to two digits.
    EXPECT_EQ(r[1].duration, "1:02:05");
    EXPECT_EQ(r[2].duration, "4:05");
    // With an empty channel, the " - channel" part is left out of the line.
    EXPECT_EQ(yt::ResultLine(r[2]), "Listed [4:05]");
    // The truncated last line still yields an entry, and its escaped newline becomes a space so
    // the title stays on one line.
    EXPECT_EQ(r[3].title, "Two lines");
}

class YtDlpTest : public ::testing::Test {
protected:
    yt::YouTubeConfig Config() {
        yt::YouTubeConfig c = yt::DefaultConfig(ytdlp_.Path(), "");
        c.timeoutMs = 2000;
        return c;
    }
    YtDlpStandIn ytdlp_;
};

// Whatever the query holds (quotes, backslashes, leading dashes, a newline, non-ASCII text or
// shell syntax), it must reach yt-dlp as exactly one argument after "--", so it is never read as
// an option or run by a shell.
TEST_F(YtDlpTest, QueryIsOneArgumentWhateverItHolds) {
    ytdlp_.Print(FlatEntry("v1", "One", "C", "61"));
    const std::string queries[] = {
        "say \"hello\" world", "back\\slash\\\" end\\", "--exec 'rm -rf ~'", "-f", "two\nlines",
        "Бах — токката 東京", "$(reboot); `id` | cat",
    };
    for (const std::string& q : queries) {
        std::vector<yt::YouTubeResult> results;
        EXPECT_TRUE(yt::YtDlpSearch(Config(), q, results)) << q;
        ASSERT_EQ(results.size(), 1u);
        std::vector<std::string> expected{"--flat-playlist", "--dump-json", "--", "ytsearch25:" + q};
        EXPECT_EQ(ytdlp_.Arguments(), expected) << q;
    }
}

// A yt-dlp playlist listing has no further pages, so a stale page token is expected to come back
// cleared.
TEST_F(YtDlpTest, PlaylistAndResolveArguments) {
    ytdlp_.Print(FlatEntry("a", "A", "", "1") + FlatEntry("b", "B", "", "2"));
    std::vector<yt::YouTubeResult> results;
    std::string token = "stale";
    EXPECT_TRUE(yt::ListYouTubePlaylist(Config(), "PLx-1", results, token));
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(ytdlp_.Arguments().back(), "https://www.youtube.com/playlist?list=PLx-1");

    // Warnings on standard error before and after the answer leave it whole.
    ytdlp_.Print("  https://media.example/audio?id=1&sig=x  \r\n",
                 "echo 'WARNING: [youtube] nsig extraction failed' >&2");
    std::string url;
    std::string errorLine = "stale";
    // The warning from standard error is reported through errorLine even on success. The id
    // "-dash" is safe because it sits inside the watch URL after "--". The errorLine pointer is
    // optional: the resolve calls further down omit it.
    EXPECT_TRUE(yt::ResolveAudioUrl(Config(), "-dash", url, &errorLine));
    EXPECT_EQ(errorLine, "WARNING: [youtube] nsig extraction failed");
    EXPECT_EQ(url, "https://media.example/audio?id=1&sig=x");
    std::vector<std::string> expected{"-f", "bestaudio", "--get-url", "--", "https://www.youtube.com/watch?v=-dash"};
    EXPECT_EQ(ytdlp_.Arguments(), expected);
}

// Each body must make both the search and the resolve fail: a signal, a non-zero exit, random
// bytes, output stalled past the timeout, output past the size cap, and a warning printed on
// standard output ahead of the URL.
TEST_F(YtDlpTest, BadProgramsGiveNoResultsAndNoHang) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"crash", "echo 'Traceback (most recent call last):'; kill -SEGV $$"},
        {"error exit", "echo 'ERROR: [youtube] abc: Video unavailable' >&2; exit 1"},
        {"non-JSON", "head -c 200000 /dev/urandom"},
        {"hang", "echo '{\"id\": \"late\"'; sleep 30"},
        {"flood", "yes '{\"id\": 1}' | head -c 40000000"},
        {"warning before URL", "echo 'WARNING: nsig extraction failed'; echo https://media.example/a"},
    };
    yt::YouTubeConfig config = Config();
    config.timeoutMs = 700;
    // 1 << 20 is 1,048,576 bytes. The flood writes 40,000,000 bytes and must hit this cap, while
    // the 200,000 random bytes fit under it and must fail for not being JSON.
    config.maxOutputBytes = 1 << 20;
    for (const Case& c : cases) {
        ytdlp_.Behave(c.body);
        auto start = std::chrono::steady_clock::now();
        std::vector<yt::YouTubeResult> results;
        EXPECT_FALSE(yt::YtDlpSearch(config, "q", results)) << c.what;
        std::string url;
        EXPECT_FALSE(yt::ResolveAudioUrl(config, "abc", url)) << c.what;
        EXPECT_TRUE(url.empty()) << c.what;
        // The hang body sleeps 30 s on each of the two calls, so nearly 60 s would pass only if
        // neither call were cut off at the 700 ms timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.what;  // no hang
    }
}

// Standard error is read separately from standard output, so a warning after the JSON leaves the
// result intact. On failure, the explanation is the last non-empty stderr line: the earlier
// WARNING and the trailing blank line are both passed over.
TEST_F(YtDlpTest, StandardErrorIsReadApartAndOnlyItsLastLineExplains) {
    ytdlp_.Print(FlatEntry("w1", "Warned", "", "5"), "echo 'WARNING: after the answer' >&2");
    std::vector<yt::YouTubeResult> results;
    EXPECT_TRUE(yt::YtDlpSearch(Config(), "q", results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].videoId, "w1");

    ytdlp_.Behave("echo 'WARNING: slow' >&2; echo 'ERROR: [youtube] abc: Video unavailable' >&2; echo >&2; exit 1");
    std::string url;
    std::string errorLine;
    EXPECT_FALSE(yt::ResolveAudioUrl(Config(), "abc", url, &errorLine));
    EXPECT_EQ(errorLine, "ERROR: [youtube] abc: Video unavailable");
}

// A URL is accepted only with an http or https scheme in any letter case, "//", a non-empty host
// (a bracketed IPv6 address counts) and no spaces. Userinfo is allowed when a host follows it, and
// on rejection url stays empty.
TEST_F(YtDlpTest, OnlyAbsoluteWebUrlsWithAHostArePlayed) {
    struct Case {
        const char* answer;
        bool ok;
    } cases[] = {
        {"http:/etc/passwd", false},        {"http:///etc/passwd", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"/etc/passwd", false},        {"http://", false},
        {"http://:80/x", false},            {"https://user@/x", false},    {"http://[]/x", false},
        {"httpx://host/a", false},          {"https://h/a b", false},
        {"https://media.example/a?x=1", true}, {"HTTP://Host:8080", true}, {"http://[::1]:9/a", true},
        {"https://u:p@cdn.example/a", true},
    };
    for (const Case& c : cases) {
        ytdlp_.Print(std::string(c.answer) + "\n");
        std::string url;
        EXPECT_EQ(yt::ResolveAudioUrl(Config(), "abc", url), c.ok) << c.answer;
        EXPECT_EQ(url, c.ok ? std::string(c.answer) : std::string()) << c.answer;
    }
}

TEST_F(YtDlpTest, MissingProgram) {
    yt::YouTubeConfig c = Config();
    // The three paths are empty, a nonexistent file, and a directory that is not an executable
    // file.
    for (const std::string& path : {std::string(), ytdlp_.Dir() + "/absent", ytdlp_.Dir()}) {
        c.ytdlpPath = path;
        EXPECT_FALSE(yt::IsYtDlpAvailable(c)) << path;
        // RunYtDlp reports failure as an empty string.
        EXPECT_EQ(yt::RunYtDlp(c, {"--version"}), "") << path;
        std::vector<yt::YouTubeResult> results;
        std::string token;
        EXPECT_FALSE(yt::YouTubeSearch(c, "q", results, token, "")) << path;
        std::string url;
        EXPECT_FALSE(yt::ResolveAudioUrl(c, "abc", url)) << path;
    }
}

// The Data API stand-in.
std::string ApiItem(const std::string& id, const std::string& title, const std::string& channel) {
    // Title and channel are pasted in raw, so a test can put HTML entities or JSON-significant
    // text straight into the response.
    return "{\"kind\": \"youtube#searchResult\", \"etag\": \"e\", \"id\": {\"kind\": \"youtube#video\", \"videoId\": \"" +
           id + "\"}, \"snippet\": {\"publishedAt\": \"2020-01-01T00:00:00Z\", \"channelId\": \"UC1\", \"title\": \"" +
           title + "\", \"description\": \"d\", \"channelTitle\": \"" + channel + "\"}}";
}

HttpResponse Json(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    // Every non-200 status gets the "Forbidden" reason, including the 503 used below; the tests
    // rely only on the status code and body.
    r.reason = status == 200 ? "OK" : "Forbidden";
    r.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    r.body = std::move(body);
    return r;
}

class ApiTest : public YtDlpTest {
protected:
    // yt-dlp is preloaded with an entry whose id, "fromytdlp", reveals any fallback.
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ytdlp_.Print(FlatEntry("fromytdlp", "From yt-dlp", "C", "5"));
    }
    yt::YouTubeConfig KeyConfig() {
        yt::YouTubeConfig c = Config();
        c.apiKey = "KEY-1";
        // The API base points at the local server, so requests never leave the machine.
        c.apiBase = "http://127.0.0.1:" + std::to_string(server_.Port());
        return c;
    }
    // This builds the exact request path the server matches on. The query is strictly URL-encoded,
    // so the "&" in "rock & roll" cannot split the parameters, and pageToken is appended only when
    // a page is asked for.
    std::string Path(const std::string& q, const std::string& page = "") {
        return "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" + tl::UrlEncodeStrict(q) +
               "&key=KEY-1" + (page.empty() ? "" : "&pageToken=" + page);
    }
    HttpServer server_;
};

TEST_F(ApiTest, PagesUntilTheLastOne) {
    server_.Serve(Path("rock & roll"),
                  Json("{\"kind\": \"youtube#searchListResponse\", \"nextPageToken\": \"CBkQAA\", \"items\": [" +
                       ApiItem("v1", "Rock &amp; Roll &#39;live&#39;", "Band &quot;X&quot;") + ", " +
                       ApiItem("", "no id", "c") + ", " + ApiItem("v2", "Second {braces}", "") + "]}"));
    server_.Serve(Path("rock & roll", "CBkQAA"),
                  Json("{\"prevPageToken\": \"CBkQAQ\", \"items\": [" + ApiItem("v3", "Third", "C") + "]}"));
    std::vector<yt::YouTubeResult> results;
    std::string token;
    ASSERT_TRUE(yt::YouTubeSearch(KeyConfig(), "rock & roll", results, token, ""));
    // Three items come back but the one with an empty videoId is dropped; the HTML entities in
    // titles and channels are decoded.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].videoId, "v1");
    EXPECT_EQ(results[0].title, "Rock & Roll 'live'");
    EXPECT_EQ(results[0].channel, "Band \"X\"");
    EXPECT_EQ(results[1].title, "Second {braces}");
    EXPECT_EQ(token, "CBkQAA");
    // When the API answers, yt-dlp is never run.
    EXPECT_FALSE(ytdlp_.Ran());

    // Asking for the next page replaces the results rather than appending to them. That page
    // carries only prevPageToken, so the token comes back empty.
    ASSERT_TRUE(yt::YouTubeSearch(KeyConfig(), "rock & roll", results, token, token));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].videoId, "v3");
    EXPECT_TRUE(token.empty());
}

TEST_F(ApiTest, ErrorsFallBackToYtDlpOnlyForTheFirstPage) {
    const std::string quota =
        "{\"error\": {\"code\": 403, \"message\": \"The request cannot be completed because you have exceeded your "
        "quota.\", \"errors\": [{\"message\": \"quota\", \"domain\": \"youtube.quota\", \"reason\": "
        "\"quotaExceeded\"}]}}";
    server_.Serve(Path("quota"), Json(quota, 403));
    server_.Serve(Path("quota", "P2"), Json(quota, 403));
    server_.Serve(Path("html"), Json("<html><body>Service Unavailable</body></html>", 503));
    // "bad key" and anything else unknown: the server's 404 page.

    for (const std::string q : {"quota", "html", "bad key"}) {
        std::vector<yt::YouTubeResult> results;
        std::string token;
        // Print also deletes the recorded arguments, so Ran() reflects only the next call.
        ytdlp_.Print(FlatEntry("fromytdlp", "From yt-dlp", "C", "5"));
        ASSERT_TRUE(yt::YouTubeSearch(KeyConfig(), q, results, token, "")) << q;
        ASSERT_EQ(results.size(), 1u) << q;
        EXPECT_EQ(results[0].videoId, "fromytdlp") << q;
        EXPECT_TRUE(token.empty()) << q;
    }

    ytdlp_.Print(FlatEntry("fromytdlp", "From yt-dlp", "C", "5"));
    std::vector<yt::YouTubeResult> results{{"old", "Old", "", ""}};
    std::string token = "x";
    // An error while fetching a later page does not fall back. The call fails, clears both the
    // stale results and the token, and leaves yt-dlp unrun.
    EXPECT_FALSE(yt::YouTubeSearch(KeyConfig(), "quota", results, token, "P2"));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(token.empty());
    EXPECT_FALSE(ytdlp_.Ran());

    // No server at all and no yt-dlp: nothing to search with.
    yt::YouTubeConfig c = KeyConfig();
    c.ytdlpPath.clear();
    server_.Stop();
    // With the server stopped and no yt-dlp path, neither source is left to search with.
    EXPECT_FALSE(yt::YouTubeSearch(c, "quota", results, token, ""));
}

}  // namespace
