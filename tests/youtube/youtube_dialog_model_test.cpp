// The YouTube window's behaviour: searches, paging, playlists, addresses and
// playing, against the stand-in yt-dlp and a local server, with real
// background jobs, speech and playback.

#include "youtube/youtube_dialog_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/messages.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "fixtures/http_server.h"
#include "net/background.h"
#include "net/url_encode.h"
#include "playlist/playlist.h"
#include "settings/settings.h"
#include "youtube/ytdlp_stand_in.h"

namespace tl {
namespace {

using test::FlatEntry;

// Records whatever the model last pushed to the view, for the tests to inspect.
class FakeYouTubeView : public YouTubeDialogView {
public:
    std::vector<std::string> lines;
    bool loadMore = false;
    bool busy = false;
    // Each call replaces the whole list, the selected row and whether focus moved to the results.
    void ShowResults(const std::vector<std::string>& l, int s, bool f) override {
        lines = l;
        selected = s;
        focused = f;
    }
    int selected = -1;
    bool focused = false;
    void EnableLoadMore(bool e) override { loadMore = e; }
    void SetBusy(bool b) override { busy = b; }
};

class YouTubeModelTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(server.Start());
        config = youtube::DefaultConfig(ytdlp.Path(), "");
        config.apiBase = "http://127.0.0.1:" + std::to_string(server.Port());
        config.timeoutMs = 3000;
    }
    // The model is destroyed before background work stops, the same order the closing test times.
    void TearDown() override {
        model.reset();
        StopBackgroundWork();
        EngineTest::TearDown();
    }
    // The model is built on first use, so a test can change config before it exists; Open runs
    // once, at creation.
    YouTubeDialogModel& Model() {
        if (!model) {
            model = std::make_unique<YouTubeDialogModel>(view, config);
            model->Open();
        }
        return *model;
    }
    // Runs finished jobs, URL opens and speech until the model is idle.
    bool Settle(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (const test::PostedMessage& m : Pump()) {
                if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
                if (m.msg == WMU_URL_OPENED) OnUrlOpened(m.wParam);
            }
            // A second pump delivers whatever the handlers above posted in turn, such as speech.
            Pump();
            // Idle means the model is not busy and no URL open is waiting; Model() builds a model
            // if none exists yet.
            if (!Model().Busy() && !UrlOpenPending()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<std::string> Said() {
        Pump();
        return speech->said;
    }
    // The server answers only exact paths, so this must match the model's request character for
    // character. ApiPath("jazz", "P2") gives
    // ".../search?part=snippet&type=video&maxResults=25&q=jazz&key=K&pageToken=P2"; K must equal
    // config.apiKey.
    std::string ApiPath(const std::string& q, const std::string& page = "") {
        return "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" + UrlEncodeStrict(q) + "&key=K" +
               (page.empty() ? "" : "&pageToken=" + page);
    }

    test::YtDlpStandIn ytdlp;
    test::HttpServer server;
    youtube::YouTubeConfig config;
    FakeYouTubeView view;
    std::unique_ptr<YouTubeDialogModel> model;
};

TEST_F(YouTubeModelTest, YtDlpSearchListsResultsWithoutFurtherPages) {
    // The WARNING line is skipped. A duration of 75 seconds shows as [1:15], a null duration shows
    // nothing, and an empty channel name shows UCx in its place.
    ytdlp.Print("WARNING: something\n" + FlatEntry("a1", "First", "Chan", "75") + FlatEntry("a2", "Second", "", "null"));
    Model().Go("");  // nothing typed: nothing happens
    EXPECT_FALSE(ytdlp.Ran());
    // The query goes to yt-dlp whole, quotes included, after the ytsearch25: prefix, and the model
    // turns busy before any pumping.
    Model().Go("some \"music\"");
    EXPECT_TRUE(Model().Busy());
    EXPECT_TRUE(view.busy);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.lines, (std::vector<std::string>{"First - Chan [1:15]", "Second - UCx"}));
    EXPECT_FALSE(view.loadMore);
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(Said(), (std::vector<std::string>{"Searching", "2 results"}));
    EXPECT_EQ(ytdlp.Arguments().back(), "ytsearch25:some \"music\"");

    // When yt-dlp fails, the list is emptied and one message covers both no results and failure.
    ytdlp.Print("ERROR: network unreachable\n", "exit 1");
    Model().Go("other");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(view.lines.empty());
    EXPECT_EQ(Said().back(), "No results or search failed");
}

// Builds a search API answer with one video item per id; an empty token leaves out nextPageToken,
// marking the last page.
std::string ApiPage(const std::string& token, const std::vector<std::string>& ids) {
    std::string items;
    for (const std::string& id : ids) {
        if (!items.empty()) items += ",";
        items += "{\"id\": {\"kind\": \"youtube#video\", \"videoId\": \"" + id + "\"}, \"snippet\": {\"title\": \"T " +
                 id + "\", \"channelTitle\": \"C\"}}";
    }
    return "{" + (token.empty() ? std::string() : "\"nextPageToken\": \"" + token + "\", ") + "\"items\": [" + items +
           "]}";
}

TEST_F(YouTubeModelTest, ApiPagesAndAFailingLoadMore) {
    // With an API key set, searching goes through the API and not yt-dlp.
    config.apiKey = "K";
    test::HttpResponse r;
    r.body = ApiPage("P2", {"v1", "v2"});
    server.Serve(ApiPath("jazz"), r);
    r.body = ApiPage("P3", {"v3"});
    server.Serve(ApiPath("jazz", "P2"), r);
    // Page P3 is not served: the request fails.

    Model().Go("jazz");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.selected, 0);  // the focus moves on to the results
    EXPECT_TRUE(view.focused);
    EXPECT_TRUE(view.loadMore);
    Model().LoadMore();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.lines, (std::vector<std::string>{"T v1 - C", "T v2 - C", "T v3 - C"}));
    EXPECT_EQ(view.selected, 2);  // the first new row
    EXPECT_TRUE(view.loadMore);
    Model().LoadMore();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.lines.size(), 3u);
    // The failed third page counts as zero new results: the last row stays selected, Load more
    // turns off and the token is cleared.
    EXPECT_EQ(view.selected, 2);  // nothing new: the last row stays selected
    EXPECT_FALSE(view.loadMore);
    EXPECT_TRUE(Model().NextPageToken().empty());
    EXPECT_EQ(Said(), (std::vector<std::string>{"Searching", "2 results", "Loading more", "1 more loaded",
                                                "Loading more", "0 more loaded"}));
    EXPECT_FALSE(ytdlp.Ran());  // a further page never falls back to yt-dlp
    Model().LoadMore();          // no token: nothing
    EXPECT_FALSE(Model().Busy());
}

TEST_F(YouTubeModelTest, PastedAddresses) {
    // A playlist address lists the playlist.
    ytdlp.Print(FlatEntry("p1", "Part one", "C", "10") + FlatEntry("p2", "Part two", "C", "20"));
    // Only the list id is kept: the watch address becomes a playlist address, and Load more stays
    // off.
    Model().Go("https://www.youtube.com/watch?v=zz&list=PLabc");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.lines.size(), 2u);
    EXPECT_FALSE(view.loadMore);
    EXPECT_TRUE(Model().PlaylistMode());
    EXPECT_EQ(ytdlp.Arguments().back(), "https://www.youtube.com/playlist?list=PLabc");
    EXPECT_EQ(Said().back(), "Playlist loaded");

    // A channel address is searched for as typed.
    const std::string channel = "https://www.youtube.com/@someone";
    Model().Go(channel);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ytdlp.Arguments().back(), "ytsearch25:" + channel);
    EXPECT_FALSE(Model().PlaylistMode());

    // A video address plays at once; here yt-dlp has no URL for it.
    ytdlp.Print("ERROR: [youtube] xyz: Video unavailable\n", "exit 1");
    // A short address is rewritten into a watch address before yt-dlp is asked for its stream.
    Model().Go("https://youtu.be/xyz");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(view.lines.empty());
    EXPECT_EQ(ytdlp.Arguments().back(), "https://www.youtube.com/watch?v=xyz");
    const auto said = Said();
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], "Loading video");
    EXPECT_EQ(said.back(), "Failed to get stream URL");
}

TEST_F(YouTubeModelTest, PlayingAResultPlaysItsStream) {
    const std::string tone = Tone(3.0, "video");
    ASSERT_FALSE(tone.empty());
    server.ServeFile("/videoplayback/a1.wav", tone, "audio/wav");
    // Playing a result must leave the playlist as it was.
    ThePlaylist().entries = {"/music/kept.mp3"};
    ytdlp.Print(FlatEntry("a1", "First", "Chan", "3"));
    Model().Go("tone");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(view.lines.size(), 1u);

    Model().PlayResult(-1);  // no selection: nothing
    Model().PlayResult(5);
    EXPECT_FALSE(Model().Busy());
    // Output with a WARNING line before the address is not taken as a stream address, unlike
    // search output, so this play fails.
    ytdlp.Print("WARNING: format fell back\n" + server.Url("/videoplayback/a1.wav") + "\n");
    Model().PlayResult(0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said().back(), "Failed to get stream URL");

    ytdlp.Print(server.Url("/videoplayback/a1.wav") + "\n");
    Model().PlayResult(0);
    // Opening and starting the stream takes longer than a search, hence the wider timeout.
    ASSERT_TRUE(Settle(15000));
    EXPECT_EQ(ytdlp.Arguments().back(), "https://www.youtube.com/watch?v=a1");
    EXPECT_EQ(Said().back(), "Playing");
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(fake.host.title, "Tunelark - First");  // the video's title, not the stream's file name
    EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{"/music/kept.mp3"}));

    // A stream address that no longer works is reported, not dropped silently.
    ytdlp.Print(server.Url("/videoplayback/expired") + "\n");
    fake.host.messageBoxes.clear();
    Model().PlayResult(0);
    ASSERT_TRUE(Settle(15000));
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_NE(fake.host.messageBoxes[0].text.find("The server has no such stream (404)."), std::string::npos)
        << fake.host.messageBoxes[0].text;
    EXPECT_EQ(Said().back(), "Loading");  // never "Playing" for a stream that did not start
}

TEST_F(YouTubeModelTest, ClosingWhileYtDlpHangsForgetsTheSearch) {
    ytdlp.Behave("sleep 30");
    Model().Go("slow");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    model.reset();
    StopBackgroundWork();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    Pump();
    // The closed model's search says nothing more: neither results nor a failure are spoken.
    EXPECT_EQ(speech->said, (std::vector<std::string>{"Searching"}));
}

TEST_F(YouTubeModelTest, CommandOpensTheWindowOnlyWithYtDlp) {
    // With yt-dlp missing, the command shows the setup message, including the apt hint, and opens
    // no window.
    TheSettings().ytdlpPath = ytdlp.Dir() + "/missing";
    ShowYouTubeDialog();
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].caption, "YouTube");
    EXPECT_NE(fake.host.messageBoxes[0].text.find("yt-dlp is not configured. Please set the yt-dlp path in Options > "
                                                  "YouTube tab."),
              std::string::npos);
    EXPECT_NE(fake.host.messageBoxes[0].text.find("apt install yt-dlp"), std::string::npos);
    EXPECT_TRUE(fake.host.dialogsShown.empty());

    ytdlp.Behave("true");
    TheSettings().ytdlpPath = ytdlp.Path();
    ShowYouTubeDialog();
    EXPECT_EQ(fake.host.dialogsShown, (std::vector<int>{kYouTubeDialogId}));
}

}  // namespace
}  // namespace tl
