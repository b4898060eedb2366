#include "podcasts/feed.h"

#include <gtest/gtest.h>

#include "fixtures/http_server.h"
#include "podcasts/episode_date.h"
#include "podcasts/itunes_search.h"
#include "podcasts/podcast_dialog_model.h"
#include "podcasts/podcast_feeds.h"

namespace tl {
namespace {

using test::HttpResponse;
using test::HttpServer;

HttpResponse Xml(std::string body, const std::string& type = "application/rss+xml") {
    HttpResponse r;
    r.headers = {{"Content-Type", type}};
    r.body = std::move(body);
    return r;
}

TEST(FeedParse, RealWorldRssGivesChannelTitleAndEveryTitledItem) {
    std::string title = "unchanged";
    std::vector<PodcastEpisode> eps;
    EXPECT_EQ(ParseFeed(test::RealWorldRss("http://a.example"), title, eps), 3);
    EXPECT_EQ(title, "Tom & Jerry\u2019s Show");  // not the image's or an item's title
    ASSERT_EQ(eps.size(), 3u);
    EXPECT_EQ(eps[0].title, "Episode 3: Cats & Dogs");
    EXPECT_EQ(eps[0].audioUrl, "http://a.example/ep3.mp3?src=rss&id=3");  // attribute entities decoded
    EXPECT_NE(eps[0].description.find("<b>bold</b>"), std::string::npos);
    EXPECT_EQ(eps[0].pubDate, "Tue, 05 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(eps[1].title, "Episode 2 <live>");
    EXPECT_EQ(eps[1].audioUrl, "http://a.example/ep2.m4a");  // single quotes
    EXPECT_EQ(eps[2].title, "Announcement");
    EXPECT_FALSE(HasAudio(eps[2]));  // listed, but neither playable nor downloadable
}

TEST(FeedParse, AtomEntriesWithEnclosureLinks) {
    std::string title;
    std::vector<PodcastEpisode> eps;
    EXPECT_EQ(ParseFeed(test::AtomFeed("http://a.example"), title, eps), 1);
    EXPECT_EQ(title, "Atom Cast");
    ASSERT_EQ(eps.size(), 1u);
    EXPECT_EQ(eps[0].audioUrl, "http://a.example/a1.mp3");
    EXPECT_EQ(eps[0].description, "First & best");
    EXPECT_EQ(EpisodeDateText(eps[0].pubDate), "1 Feb 2024");
}

TEST(FeedParse, OddShapesNeverBreakTheScan) {
    struct Case {
        const char* body;
        int tags;
        size_t episodes;
        const char* title;
    };
    const Case cases[] = {
        {"<rss><channel><title>Empty</title></channel></rss>", 0, 0, "keep"},   // no items: title kept
        {"<rss><channel><title>T</title><item><title>A</title>", 1, 0, "keep"},  // cut short: item counted, no channel end
        {"<item><title>Lone</title><enclosure url=\"http://h/u\"/></item>", 1, 1, "keep"},  // no channel
        {"<html><body><h1>404 Not Found</h1></body></html>", 0, 0, "keep"},
        {"", 0, 0, "keep"},
        {"<item><enclosure url=\"unclosed/></item>", 1, 0, "keep"},               // no title
    };
    for (const Case& c : cases) {
        std::string title = "keep";
        std::vector<PodcastEpisode> eps;
        EXPECT_EQ(ParseFeed(c.body, title, eps), c.tags) << c.body;
        EXPECT_EQ(eps.size(), c.episodes) << c.body;
        EXPECT_EQ(title, c.title) << c.body;
    }
}

TEST(FeedParse, OnlyWebEnclosuresArePlayable) {
    const char* urls[] = {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "episode.mp3",
                          "http:/etc/passwd", "ftp://h/a.mp3", "https://cdn.example/ok.mp3"};
    std::string body = "<rss><channel><title>T</title>";
    for (const char* u : urls) body += std::string("<item><title>") + u + "</title><enclosure url=\"" + u + "\"/></item>";
    body += "</channel></rss>";
    std::string title;
    std::vector<PodcastEpisode> eps;
    ASSERT_EQ(ParseFeed(body, title, eps), 7);
    ASSERT_EQ(eps.size(), 7u);  // every titled item is listed; only the last has audio
    for (size_t i = 0; i + 1 < eps.size(); ++i) EXPECT_FALSE(HasAudio(eps[i])) << urls[i];
    EXPECT_EQ(eps.back().audioUrl, "https://cdn.example/ok.mp3");
}

TEST(FeedParse, EnclosureUrlForms) {
    EXPECT_EQ(EnclosureUrl("<enclosure url=\"http://x/a.mp3\"/>"), "http://x/a.mp3");
    EXPECT_EQ(EnclosureUrl("<enclosure url='http://x/b.mp3'/>"), "http://x/b.mp3");
    EXPECT_EQ(EnclosureUrl("<enclosure url=\"http://x/c.mp3?a=1&amp;b=2\"/>"), "http://x/c.mp3?a=1&b=2");
    EXPECT_EQ(EnclosureUrl("<enclosure url=\"http://x/unclosed"), "");
    EXPECT_EQ(EnclosureUrl("<link href=\"http://x/d.mp3\"/>"), "");
}

TEST(EpisodeDates, FeedFormsGiveDayMonthYear) {
    const std::pair<const char*, const char*> cases[] = {
        {"Tue, 05 Mar 2024 10:00:00 GMT", "5 Mar 2024"},
        {"Mon,  4 March 24 09:00 +0100", "4 Mar 24"},
        {"05 Mar 2024 10:00:00 GMT", "5 Mar 2024"},          // no weekday
        {"Tuesday, 5 SEPT 2023 10:00:00 EST", "5 Sep 2023"},
        {"2024-03-05T10:00:00Z", "5 Mar 2024"},
        {"yesterday", ""},
        {"", ""},
        {"Tue, 99 Foo 20245 garbage text", "99 Foo 2024"},  // unrecognised: the 11 characters after the comma
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EpisodeDateText(in), out) << in;
}

TEST(EpisodeLines, TitleDateAndOneLineDescription) {
    PodcastEpisode e{"Ep\n1", "<p>Hello\r\n<b>world</b></p>", "http://x/a.mp3", "Tue, 05 Mar 2024 10:00:00 GMT"};
    EXPECT_EQ(PodcastDialogModel::EpisodeLine(e), "Ep 1 (5 Mar 2024) - Hello world");
    e.description = std::string(200, 'd');
    EXPECT_EQ(PodcastDialogModel::EpisodeLine(e), "Ep 1 (5 Mar 2024) - " + std::string(147, 'd') + "...");
    e.audioUrl.clear();
    e.description.clear();
    e.pubDate = "no date";
    EXPECT_EQ(PodcastDialogModel::EpisodeLine(e), "Ep 1 (no audio)");
}

class FeedFetch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    HttpServer server;
};

TEST_F(FeedFetch, LoadsFeedAndFillsReport) {
    server.Serve("/feed.xml", Xml(test::RealWorldRss("http://a.example")));
    std::string title;
    std::vector<PodcastEpisode> eps;
    FetchReport report;
    ASSERT_TRUE(LoadFeed(server.Url("/feed.xml"), title, eps, "", "", &report));
    EXPECT_EQ(title, "Tom & Jerry\u2019s Show");
    EXPECT_EQ(eps.size(), 3u);
    EXPECT_EQ(report.httpStatus, 200u);
    EXPECT_EQ(report.itemTagCount, 3);
    EXPECT_EQ(report.episodeCount, 2);
}

TEST_F(FeedFetch, BasicAuthFeedNeedsTheCredentials) {
    HttpResponse r = Xml(test::RealWorldRss("http://a.example"));
    r.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";  // user:secret
    server.Serve("/private.xml", r);
    std::string title;
    std::vector<PodcastEpisode> eps;
    FetchReport withCredentials;
    EXPECT_TRUE(LoadFeed(server.Url("/private.xml"), title, eps, "user", "secret", &withCredentials));
    FetchReport without;
    EXPECT_FALSE(LoadFeed(server.Url("/private.xml"), title, eps, "", "", &without));
    EXPECT_TRUE(eps.empty());
    const std::string text = FormatFetchReport(server.Url("/private.xml"), without);
    EXPECT_NE(text.find("HTTP status: 401\r\n"), std::string::npos) << text;
    EXPECT_EQ(FeedFailureText(without), "The feed needs a user name and password (401)");
}

TEST_F(FeedFetch, HtmlErrorPageIsNotAFeed) {
    HttpResponse page = Xml("<html><head><title>Oops</title></head><body>Server error</body></html>", "text/html");
    page.status = 500;
    page.reason = "Internal Server Error";
    server.Serve("/broken.xml", page);
    std::string title = "before";
    std::vector<PodcastEpisode> eps;
    FetchReport report;
    EXPECT_FALSE(LoadFeed(server.Url("/broken.xml"), title, eps, "", "", &report));
    EXPECT_EQ(title, "before");
    const std::string text = FormatFetchReport(server.Url("/broken.xml"), report);
    EXPECT_EQ(text, "Feed URL:\r\n" + server.Url("/broken.xml") +
                        "\r\n\r\nHTTP status: 500\r\nError: Not a podcast feed (no RSS items or Atom entries)\r\n"
                        "Bytes received: 70\r\n<item> tags in XML: 0\r\n"
                        "Episodes extracted (had audio URL + title): 0\r\n\r\n"
                        "Response preview (first 400 chars):\r\n"
                        "<html><head><title>Oops</title></head><body>Server error</body></html>");
}

TEST_F(FeedFetch, FeedWithoutAudioIsAFailureWithItsReason) {
    server.Serve("/text.xml", Xml("<rss><channel><title>T</title><item><title>A</title></item></channel></rss>"));
    std::string title;
    std::vector<PodcastEpisode> eps;
    FetchReport report;
    EXPECT_FALSE(LoadFeed(server.Url("/text.xml"), title, eps, "", "", &report));
    EXPECT_EQ(report.itemTagCount, 1);
    EXPECT_EQ(report.episodeCount, 0);
    EXPECT_EQ(report.errorText, "No episode has both a title and an audio URL");

    server.Serve("/empty.xml", Xml("<rss><channel><title>Nothing yet</title></channel></rss>"));
    FetchReport empty;
    EXPECT_FALSE(LoadFeed(server.Url("/empty.xml"), title, eps, "", "", &empty));
    EXPECT_EQ(FeedFailureText(empty), "The feed has no episodes");
    EXPECT_EQ(FeedFailureText(report), "");
}

TEST_F(FeedFetch, OversizedFeedIsCappedAndSaysSo) {
    const std::string big = test::LargeRss(50 * 1024, 1024);  // about 50 MB
    ASSERT_GT(big.size(), kMaxFeedBytes);
    server.Serve("/huge.xml", Xml(big));
    std::string title;
    std::vector<PodcastEpisode> eps;
    FetchReport report;
    EXPECT_TRUE(LoadFeed(server.Url("/huge.xml"), title, eps, "", "", &report));
    EXPECT_EQ(report.bytesReceived, kMaxFeedBytes);
    EXPECT_GT(eps.size(), 1000u);
    EXPECT_LT(eps.size(), 50u * 1024u);
    EXPECT_NE(FormatFetchReport("u", report).find("Feed larger than 32 MB: only the first part was read"),
              std::string::npos);
}

TEST_F(FeedFetch, UnreachableHostReport) {
    std::string title;
    std::vector<PodcastEpisode> eps;
    FetchReport report;
    EXPECT_FALSE(LoadFeed("http://127.0.0.1:1/feed", title, eps, "", "", &report));
    const std::string text = FormatFetchReport("http://127.0.0.1:1/feed", report);
    EXPECT_NE(text.find("\r\n\r\nHTTP status: (not reached)\r\nNetwork error: 7 - "), std::string::npos) << text;
    EXPECT_NE(text.find("Bytes received: 0\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Response preview"), std::string::npos);
}

TEST(ItunesSearch, AnswerParsing) {
    const std::string answer = R"({"resultCount":3,"results":[
{"wrapperType":"track","kind":"podcast","artistName":"NPR","collectionName":"Planet Money","feedUrl":"https://feeds.npr.org/510289/podcast.xml","artworkUrl600":"x"},
{"wrapperType":"track","kind":"podcast","collectionName":"No Feed Show","artistName":"Nobody"},
{"wrapperType":"track","kind":"podcast","artistName":"","collectionName":"Quiet","feedUrl":"https://q.example/rss"}]})";
    const std::vector<ItunesPodcast> r = ParseItunesResults(answer);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "Planet Money");
    EXPECT_EQ(r[0].feedUrl, "https://feeds.npr.org/510289/podcast.xml");
    EXPECT_EQ(r[0].artist, "NPR");
    EXPECT_EQ(r[1].name, "Quiet");
    EXPECT_EQ(r[1].artist, "");
}

TEST_F(FeedFetch, ItunesSearchAsksForPodcasts) {
    // The fixture routes by the whole request target: only the right query answers.
    server.Serve("/search?term=jazz+%26+blues&media=podcast&limit=25",
                 Xml(R"({"results":[{"collectionName":"A","feedUrl":"http://f/a","artistName":"B"}]})",
                     "application/json"));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<ItunesPodcast> results;
    ASSERT_TRUE(SearchItunesPodcasts(base, "jazz & blues", results));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(SearchItunesPodcasts(base, "nothing", results));
}

}  // namespace
}  // namespace tl
