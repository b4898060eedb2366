/*
 * Tests station directory searches, answer parsing and stream resolution against a local HTTP
 * server. Each answer is served under its exact request path, so the tests also fix the URLs and
 * query encoding the functions build. The fixture lowers the process-wide HTTP limits so stalled
 * answers fail within seconds and restores them in TearDown. The last two tests call the parsers
 * and formatters directly, without a server.
 */
#include "radio/station_directory.h"

#include <gtest/gtest.h>

#include "net/http_get.h"
#include "platform/http/http_client.h"
#include "radio/country_list.h"
#include "radio/radio_stand_ins.h"

namespace tl {
namespace {

using test::HttpServer;
using test::Reply;

class StationDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        hosts = test::StandInHosts(server);
        // Kept so TearDown can restore the defaults; left changed, they would shorten timeouts in
        // later tests.
        saved = http::DefaultLimits();
        http::Limits quick = saved;
        // Stalls end after 2 s below 100 bytes per second, or after 8 s in total.
        quick.totalTimeoutMs = 8000;
        quick.lowSpeedBytesPerSecond = 100;
        quick.lowSpeedSeconds = 2;
        http::SetDefaultLimits(quick);
    }
    void TearDown() override { http::SetDefaultLimits(saved); }
    std::string Url(const std::string& path) { return server.Url(path); }

    HttpServer server;
    DirectoryHosts hosts;
    http::Limits saved;
    // Reused across calls; a failed search leaves it empty.
    std::vector<StationResult> results;
};

TEST_F(StationDirectoryTest, RadioBrowserQueriesAndFields) {
    const std::string body = "[" + test::RadioBrowserStation("Jazz \\\"Cafe\\\"", "http://a/x.pls", "http://a/live", "Germany", 128) +
                             "," + test::RadioBrowserStation("No Resolve", "http://b/s", "", "France", 0) + "," +
                             test::RadioBrowserStation("", "http://c/s", "http://c/s", "Italy", 64) + "]";
    // A space becomes + and & becomes %26 in the query.
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=rock+%26+roll", Reply(body));
    // A country-only search orders by click count, highest first; the UTF-8 ô and the apostrophe
    // are percent-encoded byte by byte.
    server.Serve("/json/stations/search?limit=100&hidebroken=true&country=C%C3%B4te+d%27Ivoire&order=clickcount&reverse=true",
                 Reply(body));
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=jazz&country=Germany", Reply(body));

    ASSERT_TRUE(SearchRadioBrowser(hosts, "rock & roll", "", results));
    ASSERT_EQ(results.size(), 2u);  // the one without a name is dropped
    EXPECT_EQ(results[0].name, "Jazz \"Cafe\"");  // JSON escapes decoded
    EXPECT_EQ(results[0].url, "http://a/live");
    EXPECT_EQ(results[0].location, "Germany");
    EXPECT_EQ(results[0].bitrate, 128);
    // An empty url_resolved falls back to url; the station with an empty name is dropped.
    EXPECT_EQ(results[1].url, "http://b/s");  // falls back to "url"
    EXPECT_EQ(results[1].source, StationSource::RadioBrowser);

    EXPECT_TRUE(SearchRadioBrowser(hosts, "", "C\xC3\xB4te d'Ivoire", results));
    EXPECT_TRUE(SearchRadioBrowser(hosts, "jazz", "Germany", results));
    // An unserved path answers 404, which counts as a failure and clears results.
    EXPECT_FALSE(SearchRadioBrowser(hosts, "nothing", "", results));  // the stand-in's 404 page
    EXPECT_TRUE(results.empty());
}

TEST_F(StationDirectoryTest, TuneInOutlinesAndNames) {
    const std::string opml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"1\"><head><title>Search Results</title>"
        "<status>200</status></head><body>"
        "<outline type=\"link\" text=\"Jazz shows\" URL=\"http://x/Browse.ashx?id=1\"/>"
        "<outline type=\"audio\" text=\"Rock &amp;amp; Roll &apos;n&apos; &quot;Soul&quot;\" "
        "URL=\"http://127.0.0.1:1/Tune.ashx?id=s1&amp;x=1\" bitrate=\"128\" reliability=\"99\" guide_id=\"s1\" "
        "subtext=\"Berlin &amp; more\" genre_id=\"g1\" formats=\"mp3\" item=\"station\" image=\"http://i/q.png\"/>"
        "<outline type=\"audio\" text=\"No bitrate\" URL=\"http://y/Tune.ashx?id=s2\" subtext=\"\"></outline>"
        "<outline type=\"audio\" text=\"\" URL=\"http://z/\"/>"
        "</body></opml>";
    server.Serve("/Search.ashx?query=rock", Reply(opml, "text/xml"));
    ASSERT_TRUE(SearchTuneIn(hosts, "rock", results));
    ASSERT_EQ(results.size(), 2u);
    // The doubly escaped &amp;amp; comes out as a single &, and &apos; and &quot; are decoded too.
    EXPECT_EQ(results[0].name, "Rock & Roll 'n' \"Soul\"");
    // Entities in the URL attribute are left as they are.
    EXPECT_EQ(results[0].url, "http://127.0.0.1:1/Tune.ashx?id=s1&amp;x=1");  // url stays raw
    EXPECT_EQ(results[0].location, "Berlin & more");
    EXPECT_EQ(results[0].format, "mp3");
    EXPECT_EQ(results[0].bitrate, 128);
    EXPECT_EQ(results[1].name, "No bitrate");
    EXPECT_EQ(results[1].bitrate, 0);
    EXPECT_EQ(FormatStationLine(results[0]), "Rock & Roll 'n' \"Soul\" (Berlin & more) [128k]");
    // With no location and a bitrate of 0, only the name remains.
    EXPECT_EQ(FormatStationLine(results[1]), "No bitrate");
}

TEST_F(StationDirectoryTest, IHeartRadioSearchFallsBackAndNamesWithCallLetters) {
    const std::string v2 =
        R"({"total":2,"hits":[{"id":4521,"name":"Z100","description":"New York's Hit Music","callLetters":"WHTZ-FM",)"
        R"("city":"New York","state":"NY","streams":{}},{"id":"77","name":"WHTZ-FM Z100","callLetters":"WHTZ-FM",)"
        R"("city":"","state":"NY"},{"id":"","name":"No id"}],"cursor":null})";
    // The v2 live-station search is limited to US stations and 20 results.
    server.Serve("/api/v2/content/liveStations?countryCode=US&limit=20&q=z100", Reply(v2));
    ASSERT_TRUE(SearchIHeartRadio(hosts, "z100", results));
    ASSERT_EQ(results.size(), 2u);
    // The call letters are put before the name, joined by " - ".
    EXPECT_EQ(results[0].name, "WHTZ-FM - Z100");
    // Numeric and string ids both become string station ids; the hit with an empty id is dropped.
    EXPECT_EQ(results[0].stationId, "4521");
    EXPECT_EQ(results[0].location, "New York, NY");
    // A name that already contains the call letters is kept as it is; an empty city leaves only
    // the state.
    EXPECT_EQ(results[1].name, "WHTZ-FM Z100");
    EXPECT_EQ(results[1].location, "NY");
    const auto reqs = server.Requests();
    // The request asks for JSON explicitly.
    EXPECT_EQ(reqs.back().Header("Accept"), "application/json");

    // No "hits": the v3 search, whose stations sit under "results".
    server.Serve("/api/v2/content/liveStations?countryCode=US&limit=20&q=kiss", Reply(R"({"total":0})"));
    // Stations are read from "stations"."results", so the KISS FM entry under "results"."stations"
    // is ignored.
    server.Serve("/api/v3/search/all?keywords=kiss&startIndex=0&maxRows=20",
                 Reply(R"({"results":{"stations":[{"id":9,"name":"KISS FM","description":"d"}]},)"
                       R"("stations":{"results":[{"id":11,"description":"Only a description","callLetters":"KIIS"}]}})"));
    ASSERT_TRUE(SearchIHeartRadio(hosts, "kiss", results));
    ASSERT_EQ(results.size(), 1u);
    // With no name, the call letters are joined to the description.
    EXPECT_EQ(results[0].name, "KIIS - Only a description");
    EXPECT_EQ(results[0].stationId, "11");
}

TEST_F(StationDirectoryTest, StreamOptionsOfEachDirectory) {
    // iHeartRadio: kinds in table order, a URL under two keys offered once,
    // a PLS resolved to its stream.
    server.Serve("/api/v2/content/liveStations/4521",
                 Reply(R"({"hits":[{"id":4521,"streams":{"hls_stream":"http://h/a.m3u8x","shoutcast_stream":"http://s/1",)"
                       R"("secure_shoutcast_stream":"http://s/1","pls_stream":")" + Url("/z.pls") + R"("}}]})"));
    server.Serve("/z.pls", Reply("[playlist]\nFile1=http://s/from-pls\nTitle1=Z\nNumberOfEntries=1\n", "audio/x-scpls"));
    StationResult iheart;
    iheart.source = StationSource::IHeartRadio;
    iheart.stationId = "4521";
    auto options = ListStreamOptions(hosts, iheart);
    // Four stream keys hold three distinct URLs; they come in the function's own kind order
    // (Shoutcast, PLS, HLS), not the answer's order.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].label, "Shoutcast");
    EXPECT_EQ(options[0].url, "http://s/1");
    EXPECT_EQ(options[1].label, "PLS");
    // The PLS URL is fetched and replaced by the stream it lists.
    EXPECT_EQ(options[1].url, "http://s/from-pls");
    EXPECT_EQ(options[2].label, "HLS");

    // TuneIn: a link answering with a single nested playlist offers the
    // nested playlist's entries, each URL once.
    server.Serve("/Tune.ashx?id=s1", Reply(Url("/nested.m3u") + "\n", "audio/x-mpegurl"));
    server.Serve("/nested.m3u", Reply("#EXTM3U\n#EXTINF:-1,High\nhttp://s/high\n#EXTINF:-1,Low\nhttp://s/low\n"
                                      "#EXTINF:-1,Again\nhttp://s/high\nfile:///etc/passwd\n"));
    StationResult tunein;
    tunein.source = StationSource::TuneIn;
    tunein.url = Url("/Tune.ashx?id=s1");
    options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].label, "High");
    EXPECT_EQ(options[1].url, "http://s/low");

    // Radio Browser: a plain URL is used as it is; no fetch at all.
    StationResult plain;
    plain.name = "Plain";
    plain.url = "http://s/direct.mp3";
    EXPECT_EQ(ResolveStationUrl(plain), "http://s/direct.mp3");
    StationResult broken;
    broken.source = StationSource::TuneIn;
    broken.url = Url("/missing-link");
    // A tune link that answers 404 gives no streams.
    EXPECT_TRUE(LookUpResultStreams(hosts, broken).empty());
}

TEST_F(StationDirectoryTest, PlaylistChainsStopAtThreeFetches) {
    server.Serve("/1.pls", Reply("[playlist]\nFile1=" + Url("/2.m3u") + "\n"));
    server.Serve("/2.m3u", Reply(Url("/3.pls") + "\n"));
    server.Serve("/3.pls", Reply("[playlist]\nFile1=" + Url("/4.m3u") + "\n"));
    server.Serve("/4.m3u", Reply("http://s/never-reached\n"));
    server.Serve("/short.m3u", Reply("#EXTM3U\n" + Url("/leaf.pls") + "\n"));
    server.Serve("/leaf.pls", Reply("[playlist]\nFile1=http://s/leaf\n"));
    server.Serve("/local.pls", Reply("[playlist]\nFile1=/etc/passwd\n"));
    server.Serve("/file.pls", Reply("[playlist]\nFile1=file:///etc/passwd\n"));

    // 1.pls, 2.m3u and 3.pls are fetched; the URL that 3.pls names is returned without a fourth
    // fetch.
    EXPECT_EQ(ResolvePlaylistUrl(Url("/1.pls")), Url("/4.m3u"));
    EXPECT_EQ(server.RequestCount("/4.m3u"), 0u);
    // Two fetches: the M3U names a PLS, whose entry is the stream.
    EXPECT_EQ(ResolvePlaylistUrl(Url("/short.m3u")), "http://s/leaf");
    EXPECT_EQ(ResolvePlaylistUrl(Url("/local.pls")), "");
    EXPECT_EQ(ResolvePlaylistUrl(Url("/file.pls")), "");
    EXPECT_EQ(ResolvePlaylistUrl(Url("/absent.pls")), "");
}

TEST_F(StationDirectoryTest, HlsPlaylistsAreHandedOnAsTheyAre) {
    // A live media playlist with absolute segment URLs, one with relative
    // ones, and a master playlist: the stream is the playlist, never its
    // first segment (which would stop after ten seconds).
    const std::string media = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n"
                              "#EXTINF:10.0,\n" + Url("/seg/7.aac") + "\n#EXTINF:10.0,\n" + Url("/seg/8.aac") + "\n";
    server.Serve("/live/abs.m3u8", Reply(media, "application/vnd.apple.mpegurl"));
    server.Serve("/live/rel.m3u8", Reply("\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXTINF:6,\r\nseg1.ts\r\n",
                                         "application/vnd.apple.mpegurl"));
    server.Serve("/live/master.m3u8", Reply("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n" +
                                            Url("/live/abs.m3u8") + "\n"));
    server.Serve("/station.pls", Reply("[playlist]\nFile1=" + Url("/live/abs.m3u8") + "\nNumberOfEntries=1\n"));
    // An HLS playlist, whether media or master, with or without BOM and CRLF, is returned as its
    // own URL.
    for (const char* path : {"/live/abs.m3u8", "/live/rel.m3u8", "/live/master.m3u8"})
        EXPECT_EQ(ResolvePlaylistUrl(Url(path)), Url(path)) << path;
    // A PLS stops at the HLS URL it names, and no segment is ever requested.
    EXPECT_EQ(ResolvePlaylistUrl(Url("/station.pls")), Url("/live/abs.m3u8"));
    EXPECT_EQ(server.RequestCount("/seg/7.aac"), 0u);

    StationResult browser;
    browser.name = "HLS station";
    browser.url = Url("/live/abs.m3u8");
    EXPECT_EQ(ResolveStationUrl(browser), Url("/live/abs.m3u8"));

    // TuneIn: a link answering with the HLS playlist itself, and one whose
    // single nested playlist is HLS.
    server.Serve("/Tune.ashx?id=hls", Reply(media, "application/vnd.apple.mpegurl"));
    server.Serve("/Tune.ashx?id=nested", Reply(Url("/live/rel.m3u8") + "\n", "audio/x-mpegurl"));
    StationResult tunein;
    tunein.source = StationSource::TuneIn;
    tunein.url = Url("/Tune.ashx?id=hls");
    tunein.bitrate = 64;
    auto options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].url, Url("/Tune.ashx?id=hls"));
    // The label joins HLS with the search result's bitrate.
    EXPECT_EQ(options[0].label, "HLS 64k");
    tunein.url = Url("/Tune.ashx?id=nested");
    options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 1u);
    // The option is the nested HLS playlist's URL, not the tune link.
    EXPECT_EQ(options[0].url, Url("/live/rel.m3u8"));
}

TEST_F(StationDirectoryTest, TuneInStreamsAreToldApartByFormatAndBitrate) {
    StationResult tunein;
    tunein.source = StationSource::TuneIn;
    tunein.format = "mp3";
    tunein.bitrate = 128;
    // Unnamed streams of a plain answer: the search result's format and
    // bitrate, numbered when they would read the same.
    server.Serve("/Tune.ashx?id=plain", Reply("http://s/a\nhttp://s/b\n", "audio/x-mpegurl"));
    tunein.url = Url("/Tune.ashx?id=plain");
    auto options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 2u);
    // Both streams would read "MP3 128k", so each gets its number.
    EXPECT_EQ(options[0].label, "MP3 128k, stream 1");
    EXPECT_EQ(options[1].label, "MP3 128k, stream 2");
    // The JSON answer names each stream's own format and bitrate.
    server.Serve("/Tune.ashx?id=json",
                 Reply(R"({"head":{"status":"200"},"body":[{"element":"audio","url":"http:\/\/s\/aac","reliability":99,)"
                       R"("bitrate":64,"media_type":"aac","is_direct":true},{"element":"audio","url":"http://s/mp3",)"
                       R"("bitrate":128,"media_type":"mp3"}]})"));
    tunein.url = Url("/Tune.ashx?id=json");
    options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].url, "http://s/aac");
    // The JSON answer's escaped slashes are decoded, and media_type and bitrate label each stream.
    EXPECT_EQ(options[0].label, "AAC 64k");
    EXPECT_EQ(options[1].label, "MP3 128k");
    // Without anything known, the stream's own name stays.
    tunein.format.clear();
    tunein.bitrate = 0;
    tunein.url = Url("/Tune.ashx?id=plain");
    options = ListStreamOptions(hosts, tunein);
    ASSERT_EQ(options.size(), 2u);
    // With no format or bitrate known, a numbered generic name is used.
    EXPECT_EQ(options[0].label, "Stream 1");
}

TEST_F(StationDirectoryTest, BadBodiesGiveNoResults) {
    std::string huge = "[";
    while (huge.size() < (3u << 20)) huge += test::RadioBrowserStation("S", "http://s/", "", "X", 1) + ",";
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=huge", Reply(huge));
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=cut",
                 Reply("[" + test::RadioBrowserStation("Whole", "http://w/", "", "X", 1) + ",{\"name\":\"Cut\",\"url\":\"ht"));
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=html", Reply("<html>Bad gateway</html>", "text/html"));
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=latin",
                 Reply("[{\"name\":\"Caf\xE9\",\"url\":\"http://c/\"}]"));
    server.ServeNeverSend("/json/stations/search?limit=100&hidebroken=true&name=silent");

    // Built from the fixture's limits, so the quick timeouts stay in force while only the body cap
    // changes.
    http::Limits capped = http::DefaultLimits();
    capped.maxBodyBytes = 1 << 20;
    http::SetDefaultLimits(capped);
    // Over a thousand whole objects fit in the first MiB, so the 1000-result bound is what stops
    // the count.
    ASSERT_TRUE(SearchRadioBrowser(hosts, "huge", "", results));  // the objects before the cap, at most 1000
    EXPECT_EQ(results.size(), 1000u);

    // A body cut inside an object keeps the complete objects before it.
    ASSERT_TRUE(SearchRadioBrowser(hosts, "cut", "", results));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(SearchRadioBrowser(hosts, "html", "", results));
    ASSERT_TRUE(SearchRadioBrowser(hosts, "latin", "", results));
    // A non-UTF-8 name byte is converted to UTF-8.
    EXPECT_EQ(results[0].name, "Caf\xC3\xA9");
    // The never-answering path fails through the low-speed limit.
    EXPECT_FALSE(SearchRadioBrowser(hosts, "silent", "", results));
    // Unserved paths answer 404, and both searches fail.
    EXPECT_FALSE(SearchTuneIn(hosts, "anything", results));
    EXPECT_FALSE(SearchIHeartRadio(hosts, "anything", results));
}

TEST(DirectoryAnswers, CountryListAndResultsAreBounded) {
    // 300,000 countries (the directory knows about 250): the first 1000 are
    // kept, in order; a name too long to be a country's is skipped.
    std::string answer = "[{\"name\":\"" + std::string(101, 'L') + "\"}";
    for (int i = 0; i < 300000; ++i) answer += ",{\"name\":\"C" + std::to_string(i) + "\",\"stationcount\":1}";
    answer += "]";
    const std::vector<std::string> countries = ParseCountryList(answer);
    ASSERT_EQ(countries.size(), kMaxCountries);
    EXPECT_EQ(countries.front(), "C0");
    // Kept entries run C0 to C999, so kMaxCountries is 1000 here.
    EXPECT_EQ(countries.back(), "C999");

    // TuneIn outlines closed by an end tag, with no "/>" anywhere: each is
    // read, and the count stops at the bound.
    std::string opml = "<opml><body>";
    for (int i = 0; i < 1500; ++i)
        opml += "<outline type=\"audio\" text=\"S" + std::to_string(i) + "\" URL=\"http://s/" + std::to_string(i) +
                "\"></outline>";
    opml += "</body></opml>";
    const std::vector<StationResult> tuneIn = ParseTuneInSearch(opml);
    ASSERT_EQ(tuneIn.size(), 1000u);
    EXPECT_EQ(tuneIn[1].name, "S1");
    EXPECT_EQ(tuneIn[1].url, "http://s/1");
}

TEST(StationLine, FormatsLocationBitrateAndControlCharacters) {
    StationResult r;
    r.name = "Jazz\tFM\n";
    r.location = "Paris";
    r.bitrate = 128;
    // The tab and newline each become a space, so the trailing newline leaves a space before "
    // (Paris)".
    EXPECT_EQ(FormatStationLine(r), "Jazz FM  (Paris) [128k]");
    r.bitrate = 0;
    r.location.clear();
    EXPECT_EQ(FormatStationLine(r), "Jazz FM ");
    // A bare host gets the given scheme; a URL that already has a scheme keeps it and loses its
    // trailing slash.
    EXPECT_EQ(DirectoryBaseUrl("all.api.radio-browser.info", "https"), "https://all.api.radio-browser.info");
    EXPECT_EQ(DirectoryBaseUrl("http://127.0.0.1:99/", "https"), "http://127.0.0.1:99");
}

}  // namespace
}  // namespace tl
