#include "podcasts/opml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/audio_fixtures.h"

namespace tl {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(Opml, WritesTheDocumentAndReadsItBack) {
    test::TempDir dir;
    const std::string path = dir.File("podcasts.opml");
    const std::vector<std::pair<std::string, std::string>> subs = {
        {"Tom & Jerry's \"Show\" <1>", "https://f.example/rss?a=1&b='2'"},
        {"Caf\xC3\xA9 Radio", "http://c.example/feed"},
    };
    ASSERT_TRUE(WriteOpmlFile(path, subs));
    EXPECT_EQ(ReadAll(path),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
              "    <title>Tunelark Podcast Subscriptions</title>\n  </head>\n  <body>\n"
              "    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s &quot;Show&quot; &lt;1&gt;\" "
              "xmlUrl=\"https://f.example/rss?a=1&amp;b='2'\"/>\n"
              "    <outline type=\"rss\" text=\"Caf\xC3\xA9 Radio\" xmlUrl=\"http://c.example/feed\"/>\n"
              "  </body>\n</opml>\n");
    const std::vector<OpmlFeed> back = ReadOpmlFile(path);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].title, subs[i].first);
        EXPECT_EQ(back[i].feedUrl, subs[i].second);
    }
}

TEST(Opml, ReadsOtherPlayersFiles) {
    test::TempDir dir;
    const std::string path = dir.File("in.opml");
    WriteAll(path, R"(<?xml version="1.0"?><opml version="1.1"><body>
<outline text="News">
  <outline title="Only title" type="rss" xmlurl="http://a.example/rss"/>
  <outline text='Single' xmlUrl='http://b.example/rss'>
  <outline text="No feed here" htmlUrl="http://c.example/"/>
  <outline xmlUrl="http://d.example/rss"/>
</outline></body></opml>)");
    const std::vector<OpmlFeed> feeds = ReadOpmlFile(path);
    ASSERT_EQ(feeds.size(), 3u);
    EXPECT_EQ(feeds[0].title, "Only title");
    EXPECT_EQ(feeds[0].feedUrl, "http://a.example/rss");
    EXPECT_EQ(feeds[1].title, "Single");
    EXPECT_EQ(feeds[2].title, "");  // fetched later to learn its name
    EXPECT_EQ(feeds[2].feedUrl, "http://d.example/rss");
}

TEST(Opml, FilesOutsideTheSizeLimitsOrMissingGiveNothing) {
    test::TempDir dir;
    WriteAll(dir.File("empty.opml"), "");
    EXPECT_TRUE(ReadOpmlFile(dir.File("empty.opml")).empty());
    std::string big = "<outline text=\"a\" xmlUrl=\"http://a/\"/>";
    big.resize(static_cast<size_t>(kMaxOpmlBytes) + 1, ' ');
    WriteAll(dir.File("big.opml"), big);
    EXPECT_TRUE(ReadOpmlFile(dir.File("big.opml")).empty());
    EXPECT_TRUE(ReadOpmlFile(dir.File("missing.opml")).empty());
    EXPECT_FALSE(WriteOpmlFile(dir.File("no/such/folder/out.opml"), {{"a", "http://a/"}}));
}

}  // namespace
}  // namespace tl
