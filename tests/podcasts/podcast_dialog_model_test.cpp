#include "podcasts/podcast_dialog_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <fstream>
#include <functional>

#include "audio/engine/engine_env.h"
#include "fixtures/http_server.h"
#include "net/background.h"
#include "platform/secrets/secrets.h"
#include "podcasts/feed_credentials.h"
#include "podcasts/podcast_feeds.h"

namespace tl {
namespace {

using test::HttpResponse;

HttpResponse Body(std::string body, const std::string& type = "application/rss+xml") {
    HttpResponse r;
    r.headers = {{"Content-Type", type}};
    r.body = std::move(body);
    return r;
}

class FakePodcastView : public PodcastDialogView {
public:
    std::vector<std::string> subscriptions, episodes, results;
    int subscriptionSelection = -1, episodeSelection = -1;
    std::string description = "(untouched)";
    bool resultsFocused = false, episodesFocused = false, busy = false;
    std::deque<bool> answers;  // Yes/No questions; default No
    std::vector<std::pair<std::string, std::string>> questions, reports;
    std::deque<AddPodcastFields> addAnswers;  // default Cancel
    std::deque<std::string> openAnswers, saveAnswers;

    void ShowSubscriptions(const std::vector<std::string>& l, int s) override {
        subscriptions = l;
        subscriptionSelection = s;
    }
    void ShowEpisodes(const std::vector<std::string>& l, int s) override {
        episodes = l;
        episodeSelection = s;
    }
    void ShowDescription(const std::string& t) override { description = t; }
    void ShowResults(const std::vector<std::string>& l, bool focus) override {
        results = l;
        resultsFocused = focus && !l.empty();
    }
    void FocusEpisodes() override { episodesFocused = true; }
    void SetBusy(bool b) override { busy = b; }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        questions.push_back({text, caption});
        const bool a = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        return a;
    }
    void ShowReport(const std::string& caption, const std::string& text) override { reports.push_back({caption, text}); }
    bool RunAddPodcastDialog(AddPodcastFields& fields) override {
        if (addAnswers.empty()) return false;
        fields = addAnswers.front();
        addAnswers.pop_front();
        return AddPodcastOk(fields).empty();
    }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest&) override {
        if (openAnswers.empty()) return {};
        std::string a = openAnswers.front();
        openAnswers.pop_front();
        return {a};
    }
    std::string SaveFileDialog(const FileDialogRequest&) override {
        if (saveAnswers.empty()) return {};
        std::string a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
};

class PodcastModelTest : public test::EngineTest {
protected:
    void SetUp() override {
        startAudio = false;
        EngineTest::SetUp();
        ASSERT_TRUE(server.Start());
        SetFeedLoginFolder(dir.File("keys"));
        secrets::SetPreferredBackend(secrets::Backend::FileKey);
        server.Serve("/show.xml", Body(test::RealWorldRss(server.Url(""))));
        server.Serve("/atom.xml", Body(test::AtomFeed(server.Url("")), "application/atom+xml"));
        HttpResponse locked = Body(test::RealWorldRss(server.Url("")));
        locked.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";  // user:secret
        server.Serve("/private.xml", locked);
        model = std::make_unique<PodcastDialogModel>(view, "http://127.0.0.1:" + std::to_string(server.Port()));
        model->Open();
    }
    void TearDown() override {
        SetFeedLoginFolder({});
        secrets::SetPreferredBackend(secrets::Backend::Auto);
        model.reset();
        StopBackgroundWork();
        EngineTest::TearDown();
    }
    bool Settle(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (const test::PostedMessage& m : Pump())
                if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
            Pump();
            if (!model->Busy()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string Said() {
        Pump();
        return speech->Last();
    }
    void Subscribe(const std::string& name, const std::string& path) {
        ASSERT_GE(AddPodcast(name, server.Url(path), ""), 1);
    }

    test::HttpServer server;
    FakePodcastView view;
    std::unique_ptr<PodcastDialogModel> model;
};

TEST_F(PodcastModelTest, OpeningASubscriptionListsEpisodesWithDescriptions) {
    Subscribe("b show", "/show.xml");
    Subscribe("A atom", "/atom.xml");
    model->Open();
    EXPECT_EQ(view.subscriptions, (std::vector<std::string>{"A atom", "b show"}));  // name order, any case
    model->OpenSubscription(1);
    EXPECT_EQ(Said(), "Loading episodes");
    EXPECT_TRUE(view.episodesFocused);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "3 episodes");
    ASSERT_EQ(view.episodes.size(), 3u);
    EXPECT_EQ(view.episodes[0],
              "Episode 3: Cats & Dogs (5 Mar 2024) - Show notes with bold text.Second paragraph & more.");
    EXPECT_EQ(view.episodes[2], "Announcement (no audio) (3 Mar 2024) - No audio in this one.");
    EXPECT_EQ(view.episodeSelection, 0);
    EXPECT_EQ(view.description, "Show notes with bold text.\r\n\r\nSecond paragraph & more.");
    model->SelectEpisode(1);
    EXPECT_EQ(view.description, "Plain text description");
    model->SelectEpisode(7);
    EXPECT_EQ(view.description, "");
    EXPECT_EQ(model->CurrentSubscriptionId(), model->Subscriptions()[1].id);

    model->PlayEpisode(2);
    EXPECT_EQ(Said(), "No audio URL for this episode");
    model->PlayEpisode(1);
    ASSERT_EQ(ThePlaylist().entries.size(), 1u);
    EXPECT_EQ(ThePlaylist().entries[0], server.Url("/ep2.m4a"));
}

TEST_F(PodcastModelTest, PasswordFeedKeepsItsLoginProtectedAndOutOfTheDatabase) {
    view.addAnswers.push_back({"  " + server.Url("/private.xml") + "\t", "user", "secret"});
    model->AddByUrl();
    EXPECT_EQ(Said(), "Fetching feed");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "Podcast added");
    EXPECT_EQ(view.subscriptions, std::vector<std::string>{"Tom & Jerry\u2019s Show"});
    EXPECT_EQ(model->Subscriptions()[0].feedUrl, server.Url("/private.xml"));  // trimmed

    // The login is kept (sealed, never in clear) and used for later loads.
    const std::string store = dir.File("keys/feed_credentials");
    std::ifstream in(store);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find(server.Url("/private.xml") + "\t"), std::string::npos);
    EXPECT_NE(stored.find("\ttlsecret:"), std::string::npos);  // sealed
    EXPECT_EQ(stored.find("user"), std::string::npos);
    EXPECT_EQ(stored.find("\tsecret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    model->OpenSubscription(0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "3 episodes");
    EXPECT_TRUE(view.reports.empty());

    // Wrong credentials: the cause is said.
    server.Serve("/other.xml", [&] {
        HttpResponse r = Body(test::RealWorldRss(server.Url("")));
        r.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";
        return r;
    }());
    view.addAnswers.push_back({server.Url("/other.xml"), "user", "wrong"});
    model->AddByUrl();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "The feed needs a user name and password (401)");
    EXPECT_EQ(view.reports.back().first, "Podcast Fetch Failed");

    // A login written into the address is taken out of it.
    const std::string withLogin = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/other.xml";
    view.addAnswers.push_back({withLogin, "", ""});
    model->AddByUrl();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "Podcast added");
    for (const PodcastSubscription& sub : ListPodcasts()) EXPECT_EQ(sub.feedUrl.find('@'), std::string::npos);

    // A row an older version stored with the login in its URL is mended on
    // reading, and still loads.
    server.Serve("/old.xml", [&] {
        HttpResponse r = Body(test::RealWorldRss(server.Url("")));
        r.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";
        return r;
    }());
    ASSERT_GE(AddPodcast("Old", "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/old.xml", ""), 1);
    auto fresh = std::make_unique<PodcastDialogModel>(view, "http://127.0.0.1:1");
    fresh->Open();
    const auto old = std::find_if(fresh->Subscriptions().begin(), fresh->Subscriptions().end(),
                                  [](const PodcastSubscription& p) { return p.name == "Old"; });
    ASSERT_NE(old, fresh->Subscriptions().end());
    EXPECT_EQ(old->feedUrl, server.Url("/old.xml"));
    EXPECT_EQ(LoadFeedLogin(server.Url("/old.xml")).password, "secret");
    fresh.reset();

    view.addAnswers.push_back({server.Url("/show.xml"), "", ""});
    view.addAnswers.push_back({server.Url("/show.xml"), "", ""});
    model->AddByUrl();
    ASSERT_TRUE(Settle());
    model->AddByUrl();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "Already subscribed or failed");

    AddPodcastFields blank{" \t ", "", ""};
    EXPECT_EQ(AddPodcastOk(blank), "Please enter a feed URL.");
}

TEST(FeedLoginText, UrlLoginsAndOrigins) {
    FeedLogin login;
    EXPECT_EQ(SplitUrlLogin("https://us%40er:p%3Ass@host:8/feed?x=a@b", login), "https://host:8/feed?x=a@b");
    EXPECT_EQ(login.userName, "us@er");
    EXPECT_EQ(login.password, "p:ss");
    FeedLogin none;
    EXPECT_EQ(SplitUrlLogin("https://host/feed?mail=a@b", none), "https://host/feed?mail=a@b");
    EXPECT_TRUE(none.Empty());
    EXPECT_FALSE(UrlHasLogin("https://host/a@b"));
    EXPECT_TRUE(UrlHasLogin("http://user@host/"));
    EXPECT_TRUE(SameOrigin("HTTPS://Host:8/ep.mp3", "https://host:8/feed"));
    EXPECT_FALSE(SameOrigin("https://cdn.example/ep.mp3", "https://host/feed"));
    EXPECT_FALSE(SameOrigin("http://host/ep.mp3", "https://host/feed"));
    EXPECT_FALSE(SameOrigin("https://host:9/ep.mp3", "https://host:8/feed"));
}

TEST_F(PodcastModelTest, ClosingDuringImportOrAddFinishesInTheBackground) {
    const std::string in = dir.File("in.opml");
    std::ofstream(in) << "<opml><body><outline xmlUrl=\"" + server.Url("/show.xml") + "\"/></body></opml>";
    view.openAnswers.push_back(in);
    model->Import();
    view.addAnswers.push_back({server.Url("/atom.xml"), "", ""});
    model->AddByUrl();
    model.reset();  // the dialog closes at once
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ListPodcasts().size() < 2 && std::chrono::steady_clock::now() < end) {
        for (const test::PostedMessage& m : Pump())
            if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
    ASSERT_EQ(ListPodcasts().size(), 2u);
    // Both announce their result (one may replace the other in the speech queue).
    const std::string last = speech->Last();
    EXPECT_TRUE(last == "Imported 1 feeds" || last.rfind("Podcast added: ", 0) == 0) << last;
    model = std::make_unique<PodcastDialogModel>(view, "http://127.0.0.1:1");  // for TearDown
}

TEST_F(PodcastModelTest, SearchPreviewAndSubscribe) {
    const std::string answer = "{\"results\":[{\"artistName\":\"Hosts\",\"collectionName\":\"The Show\",\"feedUrl\":\"" +
                               server.Url("/show.xml") + "\"}]}";
    server.Serve("/search?term=the+show&media=podcast&limit=25", Body(answer, "application/json"));
    model->Search("");
    EXPECT_EQ(Said(), "");
    model->Search("the show");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "1 results");
    EXPECT_EQ(view.results, std::vector<std::string>{"The Show - Hosts"});
    EXPECT_TRUE(view.resultsFocused);

    model->Preview(0);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(ThePlaylist().entries.size(), 1u);
    EXPECT_EQ(ThePlaylist().entries[0], server.Url("/ep3.mp3?src=rss&id=3"));
    EXPECT_TRUE(model->Subscriptions().empty());  // a preview subscribes to nothing

    model->Subscribe(-1);
    EXPECT_EQ(Said(), "Select a podcast first");
    model->Subscribe(0);
    EXPECT_EQ(Said(), "Subscribed");
    model->Subscribe(0);
    EXPECT_EQ(Said(), "Already subscribed or failed");
    EXPECT_EQ(view.subscriptions, std::vector<std::string>{"The Show"});

    model->Search("nothing");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "No results");
}

TEST_F(PodcastModelTest, UnsubscribeAsksAndReorderSpeaksNeighbours) {
    Subscribe("Alpha", "/a.xml");
    Subscribe("Beta", "/b.xml");
    Subscribe("Gamma", "/c.xml");
    model->Open();
    const size_t spoken = speech->said.size();
    model->Unsubscribe(1);  // No
    EXPECT_EQ(view.questions.back(), (std::pair<std::string, std::string>{"Unsubscribe from \"Beta\"?", "Unsubscribe"}));
    EXPECT_EQ(model->Subscriptions().size(), 3u);
    Pump();
    EXPECT_EQ(speech->said.size(), spoken);

    model->MoveSubscription(2, -1);
    EXPECT_EQ(Said(), "Gamma moved between Alpha and Beta");
    model->MoveSubscription(1, -1);
    EXPECT_EQ(Said(), "Gamma moved above Alpha");
    model->Open();  // the order was saved
    EXPECT_EQ(view.subscriptions, (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    model->MoveSubscription(1, +1);
    EXPECT_EQ(Said(), "Alpha moved below Beta");

    view.answers.push_back(true);
    model->Unsubscribe(0);
    EXPECT_EQ(Said(), "Unsubscribed");
    EXPECT_EQ(view.subscriptions, (std::vector<std::string>{"Beta", "Alpha"}));
}

TEST_F(PodcastModelTest, OpmlImportNamesUntitledFeedsAndExportWritesAll) {
    model->Export();
    EXPECT_EQ(Said(), "No subscriptions to export");
    const std::string in = dir.File("in.opml");
    std::ofstream(in) << "<opml><body><outline xmlUrl=\"" + server.Url("/show.xml") +
                             "\"/><outline text=\"Named\" xmlUrl=\"" + server.Url("/atom.xml") +
                             "\"/><outline text=\"Dead\" xmlUrl=\"" + server.Url("/dead.xml") + "\"/></body></opml>";
    view.openAnswers.push_back(in);
    model->Import();
    EXPECT_EQ(Said(), "Importing feeds");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "Imported 3 feeds");
    EXPECT_EQ(server.RequestCount("/show.xml"), 1u);  // fetched once to learn its name
    EXPECT_EQ(server.RequestCount("/atom.xml"), 0u);
    EXPECT_EQ(view.subscriptions, (std::vector<std::string>{"Dead", "Named", "Tom & Jerry\u2019s Show"}));

    view.openAnswers.push_back(in);
    model->Import();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Said(), "Imported 0 feeds, 3 skipped");

    const std::string empty = dir.File("empty.opml");
    std::ofstream(empty) << "<opml><body><outline text=\"Category\"/></body></opml>";
    view.openAnswers.push_back(empty);
    model->Import();
    ASSERT_TRUE(Settle());  // the file is read on a worker
    EXPECT_EQ(Said(), "No feeds found in file");

    view.saveAnswers.push_back(dir.File("out.opml"));
    model->Export();
    EXPECT_EQ(Said(), "Exported 3 subscriptions");
    const std::vector<OpmlFeed> back = ReadOpmlFile(dir.File("out.opml"));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].title, "Tom & Jerry\u2019s Show");
    view.saveAnswers.push_back(dir.File("missing/out.opml"));
    model->Export();
    EXPECT_EQ(Said(), "Failed to create file");
}

}  // namespace
}  // namespace tl
