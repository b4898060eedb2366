/*
 * Tests RadioDialogModel through a fake view that records what the model shows and answers its
 * menus, file dialogs and station dialogs from queued scripts. The fixture starts a local HTTP
 * server, points every directory host at it and resets the shared country list, while Model()
 * builds the model lazily so a test can change hosts or view state first. Searches, stream
 * look-ups and adds finish on background work, which PumpUntil completes by running finished tasks
 * whenever WMU_NET_DONE is posted. Spoken feedback is read through Said(), which returns only the
 * latest utterance after pumping.
 */
#include "radio/radio_dialog_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "audio/engine/engine_env.h"
#include "fixtures/icecast.h"
#include "net/background.h"
#include "radio/country_list.h"
#include "radio/radio_stand_ins.h"
#include "radio/station_edit.h"

namespace tl {
namespace {

using test::Reply;

// Each override stores its arguments in a public field; the interactive calls take their answers
// from the front of a queue, and an empty queue answers as a cancel (0, an empty path or an empty
// list).
class FakeRadioView : public RadioDialogView {
public:
    std::vector<std::string> favorites;
    // -1 stands for no selection, which is what the model reports once the list is empty.
    int favoriteSelection = -1;
    std::vector<std::string> results;
    bool resultsFocused = false;
    std::vector<std::string> countryItems;
    // CountryText() returns this field, so assigning it simulates text the user typed into the
    // country box.
    std::string countryText = kAnyCountry;
    bool busy = false;
    std::vector<std::vector<MenuItem>> popups;
    // Menu answers count from 1 (an answer of 2 picks the second item in
    // SeveralStreamsAskAndEscapeIsSilent); 0, also given when the queue is empty, acts as Escape.
    std::deque<int> popupAnswers;
    // Each file dialog call consumes one queued path; with none queued the dialog counts as
    // cancelled.
    std::deque<std::string> openAnswers, saveAnswers;
    std::vector<FileDialogRequest> fileDialogs;
    // Plays the station dialog: fills the fields and presses OK (true) or
    // Cancel (false); the outcomes of OK are kept.
    std::function<bool(StationEditModel&)> stationDialog;
    // Only the Ok scripts fill this; hand-written scripts keep their outcomes themselves.
    std::vector<StationEditOutcome> okOutcomes;

    void ShowFavorites(const std::vector<std::string>& lines, int selected) override {
        favorites = lines;
        favoriteSelection = selected;
    }
    void ShowResults(const std::vector<std::string>& lines, bool focus) override {
        results = lines;
        // Focus is recorded only when it was asked for and there is a line to land on.
        resultsFocused = focus && !lines.empty();
    }
    void ShowCountries(const std::vector<std::string>& items, const std::string& text) override {
        countryItems = items;
        countryText = text;
    }
    std::string CountryText() override { return countryText; }
    void SetBusy(bool b) override { busy = b; }
    int PopupMenu(const std::vector<MenuItem>& items) override {
        popups.push_back(items);
        if (popupAnswers.empty()) return 0;
        const int a = popupAnswers.front();
        popupAnswers.pop_front();
        return a;
    }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest& r) override {
        fileDialogs.push_back(r);
        if (openAnswers.empty()) return {};
        std::string a = openAnswers.front();
        openAnswers.pop_front();
        return {a};
    }
    std::string SaveFileDialog(const FileDialogRequest& r) override {
        fileDialogs.push_back(r);
        if (saveAnswers.empty()) return {};
        std::string a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    // With no script set, the station dialog counts as Cancel.
    bool RunStationDialog(StationEditModel& model) override { return stationDialog ? stationDialog(model) : false; }

    // A dialog script: OK with these texts until the model lets it close.
    static std::function<bool(StationEditModel&)> Ok(std::string name, std::string url, FakeRadioView* self) {
        // The lambda copies the texts and the view pointer, so the view must outlive the script;
        // here it is a fixture member. Returning out.close keeps the dialog open whenever
        // validation rejects the input.
        return [=](StationEditModel& m) {
            const StationEditOutcome out = m.OnOk(name, url);
            self->okOutcomes.push_back(out);
            return out.close;
        };
    }
};

// Runs without audio output; the test that needs real playback shuts audio down and starts it
// itself.
class RadioModelTest : public test::EngineTest {
protected:
    void SetUp() override {
        startAudio = false;
        EngineTest::SetUp();
        ASSERT_TRUE(server.Start());
        hosts = test::StandInHosts(server);
        // The country list is global state, so it is cleared on both ends; otherwise a list loaded
        // in one test would skip the request that another test counts.
        ResetCountryList();
    }
    void TearDown() override {
        // The model is destroyed before background work is stopped, so no pending task finishes
        // into a model that is gone or into the next test.
        model.reset();
        StopBackgroundWork();
        ResetCountryList();
        EngineTest::TearDown();
    }
    RadioDialogModel& Model() {
        // The model takes the view and hosts at construction, which is why tests that change hosts
        // call model.reset() first, so that the next call builds a fresh model with the new hosts.
        if (!model) model = std::make_unique<RadioDialogModel>(view, hosts);
        return *model;
    }
    // Runs posted work and speech until `done` or the deadline.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // A WMU_NET_DONE message means a background job has finished; running the finished
            // tasks hands their results to the model, and the second Pump drains the speech and
            // messages those results posted.
            for (const test::PostedMessage& m : Pump())
                if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
            Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            // Polls every 5 ms; returns false when the deadline passes so the caller's ASSERT
            // fails instead of hanging.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Earlier utterances are dropped; tests that need every one of them clear speech->said and
    // read it directly.
    std::string Said() {
        Pump();
        return speech->Last();
    }
    void AddFavorites(std::initializer_list<const char*> names) {
        for (const char* n : names) ASSERT_GE(AddRadioFavorite(n, std::string("http://s/") + n), 0);
    }
    // Names come in the order the database lists them, so this also checks persisted order.
    std::vector<std::string> DbNames() {
        std::vector<std::string> names;
        for (const RadioFavorite& f : ListRadioFavorites()) names.push_back(f.name);
        return names;
    }

    test::HttpServer server;
    DirectoryHosts hosts;
    FakeRadioView view;
    std::unique_ptr<RadioDialogModel> model;
};

TEST_F(RadioModelTest, ReorderSpeaksNeighboursAndSavesTheOrder) {
    AddFavorites({"A", "B", "C"});
    Model().Open();
    EXPECT_EQ(view.favorites, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(view.favoriteSelection, 0);

    // Moving past either end leaves the list unchanged and says nothing.
    Model().MoveFavorite(0, -1);  // first up: nothing
    Model().MoveFavorite(2, +1);  // last down: nothing
    EXPECT_TRUE(speech->said.empty() || Said().empty());

    Model().MoveFavorite(0, +1);
    EXPECT_EQ(Said(), "A moved between B and C");
    EXPECT_EQ(view.favoriteSelection, 1);
    // B,A,C becomes B,C,A; with nothing below, only the upper neighbour is named.
    Model().MoveFavorite(1, +1);
    EXPECT_EQ(Said(), "A moved below C");
    // B,C,A goes back to B,A,C, then to A,B,C, where A is on top and only the lower neighbour is
    // named.
    Model().MoveFavorite(2, -1);
    Model().MoveFavorite(1, -1);
    EXPECT_EQ(Said(), "A moved above B");
    // The final B,A,C is read back from the database, not from the view, so the order is stored.
    Model().MoveFavorite(0, +1);
    EXPECT_EQ(DbNames(), (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(RadioModelTest, DeleteEditCopyAndPlayFavourites) {
    AddFavorites({"A", "B", "C"});
    Model().Open();
    Model().DeleteFavorite(2);
    EXPECT_EQ(Said(), "Station removed");
    EXPECT_EQ(view.favoriteSelection, 1);  // the new last line
    Model().DeleteFavorite(0);
    Model().DeleteFavorite(0);
    EXPECT_TRUE(view.favorites.empty());
    EXPECT_EQ(view.favoriteSelection, -1);

    AddFavorites({"Old"});
    Model().Open();
    // Leading and trailing spaces and tabs are trimmed from both fields before storing.
    view.stationDialog = FakeRadioView::Ok("  New name\t", " http://new/stream ", &view);
    Model().EditFavorite(0);
    EXPECT_EQ(Said(), "Station updated");
    ASSERT_EQ(ListRadioFavorites().size(), 1u);
    EXPECT_EQ(ListRadioFavorites()[0].name, "New name");
    EXPECT_EQ(ListRadioFavorites()[0].url, "http://new/stream");

    speech->said.clear();
    view.stationDialog = FakeRadioView::Ok("   ", "http://x/", &view);  // blank name: cancelled silently
    Model().EditFavorite(0);
    EXPECT_EQ(Said(), "");
    // The rejected edit leaves the stored name from the previous edit.
    EXPECT_EQ(ListRadioFavorites()[0].name, "New name");

    Model().CopyFavorite(0);
    EXPECT_EQ(Said(), "URL copied");
    // Copy puts the stored URL on the fake host's clipboard.
    EXPECT_EQ(fake.host.clipboardText, "http://new/stream");
}

TEST_F(RadioModelTest, AddDialogValidatesAndInserts) {
    Model().Open();
    int step = 0;
    // The script checks the validation order: an empty name is reported first with focus on the
    // name field, then an empty URL with focus on the URL field; the third OK is accepted, and
    // step shows the dialog ran exactly once.
    view.stationDialog = [&](StationEditModel& m) {
        EXPECT_EQ(m.Title(), std::string(kAddStationTitle));
        StationEditOutcome out = m.OnOk("", "http://x/");
        EXPECT_EQ(out.message, "Please enter a station name.");
        EXPECT_EQ(out.caption, "Add Station");
        EXPECT_EQ(out.focus, kStationNameId);
        out = m.OnOk("Name \"quoted\" \\ back", "");
        EXPECT_EQ(out.message, "Please enter a stream URL.");
        EXPECT_EQ(out.focus, kStationUrlId);
        out = m.OnOk("Name \"quoted\" \\ back", "http://x/live");
        ++step;
        return out.close;
    };
    Model().AddFavorite();
    EXPECT_EQ(step, 1);
    EXPECT_EQ(Said(), "Station added");
    ASSERT_EQ(view.favorites.size(), 1u);
    // Quotes and backslashes in the name are stored and shown unchanged.
    EXPECT_EQ(view.favorites[0], "Name \"quoted\" \\ back");

    // With the database gone the insert fails and the dialog stays open.
    CloseDatabase();
    // ForAdd takes a URL to prefill; the database is closed, so the insert fails and OnOk reports
    // an error without closing.
    StationEditModel add = StationEditModel::ForAdd("http://pre/filled");
    EXPECT_EQ(add.Url(), "http://pre/filled");
    const StationEditOutcome out = add.OnOk("N", "http://u/");
    EXPECT_FALSE(out.close);
    EXPECT_EQ(out.message, "Failed to add station.");
    EXPECT_TRUE(out.error);
}

TEST_F(RadioModelTest, ExportThenImportRoundTrip) {
    AddFavorites({"One", "Two"});
    // Added last, yet exported first, so the export does not keep insertion order.
    ASSERT_GE(AddRadioFavorite("Caf\xC3\xA9 \"Q\"", "https://c/x?a=1&b=2"), 0);
    Model().Open();
    const std::string file = dir.File("fav.m3u");
    view.saveAnswers.push_back(file);
    Model().ExportFavorites();
    EXPECT_EQ(Said(), "Exported 3 stations");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file starts with a UTF-8 byte-order mark and #EXTM3U, uses CRLF line endings and writes
    // each station as an #EXTINF:-1 line followed by its URL, with the name and URL bytes
    // unchanged.
    EXPECT_EQ(text, "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Caf\xC3\xA9 \"Q\"\r\nhttps://c/x?a=1&b=2\r\n"
                    "#EXTINF:-1,One\r\nhttp://s/One\r\n#EXTINF:-1,Two\r\nhttp://s/Two\r\n");
    ASSERT_FALSE(view.fileDialogs.empty());
    EXPECT_EQ(view.fileDialogs.back().defaultName, "radio_favorites.m3u");

    // The database is emptied so the import can be checked on its own; it brings back the three
    // stations in file order.
    for (const RadioFavorite& f : ListRadioFavorites()) ASSERT_TRUE(DeleteRadioFavorite(f.id));
    view.openAnswers.push_back(file);
    Model().ImportFavorites();
    EXPECT_EQ(Said(), "Imported 3 stations");
    EXPECT_EQ(DbNames(), (std::vector<std::string>{"Caf\xC3\xA9 \"Q\"", "One", "Two"}));

    // A path inside a folder that does not exist makes the write fail.
    view.saveAnswers.push_back(dir.File("no/such/folder/x.m3u"));
    Model().ExportFavorites();
    EXPECT_EQ(Said(), "Failed to write file");
}

TEST_F(RadioModelTest, ImportReadsM3uAndPlsRules) {
    struct ImportCase {
        const char* file;
        std::string content;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Cases: a BOM, #EXTM3U and surrounding spaces are ignored and an unnamed URL is named by
    // itself; an #EXTINF without a comma neither names nor clears the pending name; a name is used
    // up by the non-URL line after it, and ftp and relative lines are skipped; a name that is not
    // UTF-8 is converted to UTF-8; a file without extension is read as M3U; the .PLS extension
    // matches in any case; PLS reading stops at a gap in the File numbers but skips a File entry
    // that is not a URL; binary junk yields nothing.
    const ImportCase cases[] = {
        {"a.m3u", "\xEF\xBB\xBF#EXTM3U\r\n  http://a/1  \r\n#EXTINF:-1,  Named\r\nHTTPS://a/2\r\n",
         {{"http://a/1", "http://a/1"}, {"Named", "HTTPS://a/2"}}},
        {"b.m3u8", "#EXTINF:no comma\n#EXTINF:5,Kept\n#EXTINF:no comma\nhttp://b/1\n", {{"Kept", "http://b/1"}}},
        {"c.m3u", "#EXTINF:1,Lost\nlocal/file.mp3\nhttp://c/1\nftp://c/2\n", {{"http://c/1", "http://c/1"}}},
        {"d.m3u", "#EXTINF:1,Caf\xE9\nhttp://d/1\n", {{"Caf\xC3\xA9", "http://d/1"}}},
        {"noext", "http://e/1\n", {{"http://e/1", "http://e/1"}}},
        {"f.PLS", "[playlist]\nFile1=http://f/1\nTitle1=First\nFile3=http://f/3\n", {{"First", "http://f/1"}}},
        {"g.pls", "[playlist]\nFile1=/local/x\nFile2=http://g/2\n", {{"http://g/2", "http://g/2"}}},
        {"garbage.m3u", std::string("\x00\xFF\xFE garbage \x01\x02\n\n\x80\x81", 16), {}},
    };
    for (const ImportCase& c : cases) {
        const std::string path = dir.File(c.file);
        // The temporary stream is flushed and closed at the end of the statement, before the file
        // is read.
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(ReadFavoritesImport(path), c.expected) << c.file;
    }
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(ReadFavoritesImport(dir.File("absent.m3u")).empty());

    view.openAnswers.push_back(dir.File("garbage.m3u"));
    Model().ImportFavorites();
    EXPECT_EQ(Said(), "No stations found to import");
    EXPECT_TRUE(ListRadioFavorites().empty());
}

TEST_F(RadioModelTest, LargeImportAddsEveryStation) {
    const std::string path = dir.File("big.m3u");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 100000; ++i) {
            // One line in a hundred is a named station, so 100000 lines give 1000 stations among
            // 99000 junk lines.
            if (i % 100 == 0) out << "#EXTINF:-1,Station " << i << "\n" << "http://big/" << i << "\n";
            else out << "junk line " << i << "\n";
        }
    }
    view.openAnswers.push_back(path);
    Model().Open();
    Model().ImportFavorites();
    EXPECT_EQ(Said(), "Imported 1000 stations");
    EXPECT_EQ(ListRadioFavorites().size(), 1000u);
    EXPECT_EQ(view.favorites.size(), 1000u);
}

TEST_F(RadioModelTest, SearchFillsResultsAndAddsAChosenStream) {
    const std::string body = "[" + test::RadioBrowserStation("Jazz", "http://j/", "http://j/live", "Germany", 128) + "]";
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=jazz", Reply(body));
    Model().Open();

    // An empty term is rejected at once, without a request or busy state.
    Model().Search("", StationSource::RadioBrowser, kAnyCountry);
    EXPECT_EQ(Said(), "Enter a search term");

    Model().Search("jazz", StationSource::RadioBrowser, kAnyCountry);
    // Searching speaks and marks the view busy at once; the results arrive through PumpUntil.
    EXPECT_EQ(Said(), "Searching");
    EXPECT_TRUE(view.busy);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(Said(), "Found 1 stations");
    // A result line reads name (country) [bitrate k].
    EXPECT_EQ(view.results, (std::vector<std::string>{"Jazz (Germany) [128k]"}));
    EXPECT_TRUE(view.resultsFocused);

    Model().AddResult(-1);
    EXPECT_EQ(Said(), "Select a station first");
    Model().AddResult(0);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    EXPECT_EQ(Said(), "Added to favorites");
    ASSERT_EQ(ListRadioFavorites().size(), 1u);
    EXPECT_EQ(ListRadioFavorites()[0].url, "http://j/live");

    Model().CopyResult(0);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    EXPECT_EQ(Said(), "URL copied");
    EXPECT_EQ(fake.host.clipboardText, "http://j/live");

    // TuneIn searches send only the query, as the counted request path shows.
    Model().Search("nothing", StationSource::TuneIn, "Germany");  // country ignored for TuneIn
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    EXPECT_EQ(Said(), "The station directory answered 404.");  // the stand-in knows no such search
    EXPECT_TRUE(view.results.empty());
    EXPECT_EQ(server.RequestCount("/Search.ashx?query=nothing"), 1u);
}

TEST_F(RadioModelTest, SearchFailuresSayTheirCauseAndEmptyAnswersSayNoStations) {
    // Each query is served a different bad answer so every failure message can be told apart: an
    // empty JSON list, an empty OPML body, an HTML page, and a path the server does not serve.
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=none", Reply("[]"));
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=html",
                 Reply("<html><body>Bad gateway</body></html>", "text/html"));
    server.Serve("/Search.ashx?query=none", Reply("<opml version=\"1\"><body></body></opml>", "text/xml"));
    Model().Open();
    const struct {
        const char* query;
        StationSource source;
        const char* said;
    } cases[] = {
        {"none", StationSource::RadioBrowser, "No stations found"},
        {"none", StationSource::TuneIn, "No stations found"},
        {"html", StationSource::RadioBrowser, "The station directory's answer is not a station list."},
        {"missing", StationSource::RadioBrowser, "The station directory answered 404."},
    };
    for (const auto& c : cases) {
        Model().Search(c.query, c.source, "");
        ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
        EXPECT_EQ(Said(), c.said) << c.query;
    }
    // A server that is down.
    hosts.radioBrowserServers = {"http://127.0.0.1:1"};
    // The model keeps the hosts it was built with, so it is rebuilt for the changed server list.
    model.reset();
    Model().Search("none", StationSource::RadioBrowser, "");
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    // rfind at position 0 checks only the prefix, since the rest of the message is not fixed.
    EXPECT_EQ(Said().rfind("The station directory could not be reached", 0), 0u) << Said();
}

TEST_F(RadioModelTest, RadioBrowserMovesToTheNextServerAndResolvesItsPool) {
    const std::string body = "[" + test::RadioBrowserStation("Jazz", "http://j/x", "http://j/live", "Germany", 128) + "]";
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=jazz", Reply(body));
    test::HttpResponse down;
    down.status = 503;
    down.reason = "Service Unavailable";
    test::HttpServer broken;
    ASSERT_TRUE(broken.Start());
    broken.Serve("/json/stations/search?limit=100&hidebroken=true&name=jazz", down);
    // Servers are tried in order: the first refuses connections, the second answers 503 and is
    // asked exactly once, the third answers.
    hosts.radioBrowserServers = {"http://127.0.0.1:1", broken.Url(""), server.Url("")};
    std::vector<StationResult> results;
    ASSERT_TRUE(SearchRadioBrowser(hosts, "jazz", "", results));
    EXPECT_EQ(results[0].name, "Jazz");
    EXPECT_EQ(broken.RequestCount("/json/stations/search?limit=100&hidebroken=true&name=jazz"), 1u);

    // The pool name's addresses, reverse-resolved to names.
    const std::string pool = "http://localhost:" + std::to_string(server.Port());
    // The pool name is resolved to addresses and each address back to a name; duplicate names
    // collapse into one server.
    const std::vector<std::string> servers = ResolveRadioBrowserServers(pool);
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers[0], pool);  // 127.0.0.1 and ::1 both name "localhost": one server
    hosts.radioBrowserServers.clear();
    hosts.radioBrowser = pool;
    hosts.radioBrowserIsPool = true;
    ASSERT_TRUE(SearchRadioBrowser(hosts, "jazz", "", results));

    // A [Radio] host setting names one server and is used as it is.
    TheSettings().radioBrowserHost = server.Url("");
    // A non-empty host setting is taken as a single server, an empty one falls back to the pool.
    const DirectoryHosts fromSettings = DirectoryHostsFromSettings();
    EXPECT_FALSE(fromSettings.radioBrowserIsPool);
    EXPECT_EQ(fromSettings.radioBrowser, server.Url(""));
    TheSettings().radioBrowserHost.clear();
    EXPECT_TRUE(DirectoryHostsFromSettings().radioBrowserIsPool);
}

TEST_F(RadioModelTest, PlayingAResultSaysConnectingAndTheStationName) {
    server.Serve("/Search.ashx?query=one",
                 Reply("<opml><body><outline type=\"audio\" text=\"Quote &quot;Radio&quot;\" URL=\"" +
                           server.Url("/Tune.ashx?id=one") + "\"/></body></opml>",
                       "text/xml"));
    // The 300 ms delay on the tune answer lets the test hear "Connecting" before the stream is
    // known.
    test::HttpResponse slow = Reply(server.Url("/stream.mp3") + "\n", "audio/x-mpegurl");
    slow.delayMs = 300;
    server.Serve("/Tune.ashx?id=one", slow);
    Model().Open();
    Model().Search("one", StationSource::TuneIn, "");
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    Model().PlayResult(0);
    EXPECT_EQ(Said(), "Connecting");  // at once, while the directory is asked
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    // The name is spoken with its OPML entities decoded.
    EXPECT_EQ(Said(), "Quote \"Radio\"");
    // The playlist holds just the stream URL taken from the M3U answer, not the tune link.
    EXPECT_EQ(ThePlaylist().entries, std::vector<std::string>{server.Url("/stream.mp3")});

    ASSERT_GE(AddRadioFavorite("My station", server.Url("/fav.mp3")), 0);
    Model().Open();
    // A favourite needs no look-up, so its name is spoken without pumping background work.
    Model().PlayFavorite(0);
    EXPECT_EQ(Said(), "My station");
}

TEST_F(RadioModelTest, SeveralStreamsAskAndEscapeIsSilent) {
    server.Serve("/Search.ashx?query=multi",
                 Reply("<opml><body><outline type=\"audio\" text=\"Multi\" URL=\"" + server.Url("/Tune.ashx?id=m") +
                           "\"/></body></opml>",
                       "text/xml"));
    // A tune answer with two entries makes the model ask which stream to use, labelled by the
    // #EXTINF names.
    server.Serve("/Tune.ashx?id=m", Reply("#EXTINF:-1,Hi\nhttp://m/hi\n#EXTINF:-1,Lo\nhttp://m/lo\n"));
    Model().Open();
    Model().Search("multi", StationSource::TuneIn, "");
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    speech->said.clear();

    Model().CopyResult(0);  // Escape in the menu
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    ASSERT_EQ(view.popups.size(), 1u);
    ASSERT_EQ(view.popups[0].size(), 2u);
    EXPECT_EQ(view.popups[0][1].text, "Lo");
    // Only the look-up message was spoken; Escape ends the action silently.
    EXPECT_EQ(speech->said, std::vector<std::string>{"Looking up the stream"});  // nothing after Escape
    EXPECT_EQ(fake.host.clipboardText, "");

    // Picks the second menu item, "Lo".
    view.popupAnswers.push_back(2);
    Model().CopyResult(0);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    EXPECT_EQ(fake.host.clipboardText, "http://m/lo");
}

TEST_F(RadioModelTest, SilentDirectoryKeepsTheDialogResponsiveAndClosingDropsIt) {
    // The default limits are process-wide, so they are saved and restored; a stalled answer now
    // fails after about 2 s below 100 bytes per second.
    http::Limits saved = http::DefaultLimits();
    http::Limits quick = saved;
    quick.lowSpeedBytesPerSecond = 100;
    quick.lowSpeedSeconds = 2;
    http::SetDefaultLimits(quick);
    server.ServeNeverSend("/json/stations/search?limit=100&hidebroken=true&name=slow");
    Model().Open();
    const auto start = std::chrono::steady_clock::now();
    Model().Search("slow", StationSource::RadioBrowser, "");
    // The call returned at once; the answer comes when the limit ends the wait.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    // 8 s leaves room for the 2 s low-speed limit plus the connection and polling time.
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }, 8000));
    EXPECT_EQ(Said().rfind("The station directory could not be reached", 0), 0u) << Said();

    Model().Search("slow", StationSource::RadioBrowser, "");
    model.reset();  // the dialog closes while the search waits
    // Destroying the model with a search still waiting must still let the background job end.
    PumpUntil([] { return RunningBackgroundJobs() == 0; }, 4000);
    EXPECT_EQ(RunningBackgroundJobs(), 0);
    http::SetDefaultLimits(saved);
}

TEST_F(RadioModelTest, CountryListLoadsOnceAndKeepsTypedText) {
    server.Serve("/json/countries?hidebroken=true&order=stationcount&reverse=true",
                 Reply(R"([{"name":"United States","iso_3166_1":"US","stationcount":6000},)"
                       R"({"name":"","stationcount":5},{"name":"Germany","stationcount":3000}])"));
    // Marking the radio dialog open lets the host post the countries-loaded message to it; exactly
    // one such message is expected.
    fake.host.openDialogs[kRadioDialogId] = true;
    Model().Open();
    view.countryText = "Atlantis";  // typed before the list arrives
    ASSERT_TRUE(PumpUntil([] { return CountriesLoaded(); }));
    PumpUntil([&] { return !fake.host.dialogMessages.empty(); }, 2000);
    ASSERT_EQ(fake.host.dialogMessages.size(), 1u);
    EXPECT_EQ(fake.host.dialogMessages[0], std::make_pair(kRadioDialogId, WMU_COUNTRIES_LOADED));
    Model().OnCountriesLoaded();
    // The empty country name is dropped, the answer's order is kept, and kAnyCountry leads the
    // list.
    EXPECT_EQ(view.countryItems, (std::vector<std::string>{kAnyCountry, "United States", "Germany"}));
    EXPECT_EQ(view.countryText, "Atlantis");

    model.reset();
    view.countryText.clear();
    // With the list already loaded, Open fills the box at once; an empty text becomes kAnyCountry.
    Model().Open();  // loaded: filled at once, no second request
    EXPECT_EQ(view.countryText, kAnyCountry);
    EXPECT_EQ(server.RequestCount("/json/countries?hidebroken=true&order=stationcount&reverse=true"), 1u);
}

TEST_F(RadioModelTest, AddStreamToFavoritesChecksWhatPlays) {
    AddStreamToFavorites();
    EXPECT_EQ(Said(), "No stream playing");
    // The first entry is a local file, the second a stream URL.
    ThePlaylist().entries = {"/music/a.mp3", "http://Radio.Example/Live"};
    ThePlaylist().currentIndex = 0;
    AddStreamToFavorites();
    EXPECT_EQ(Said(), "Not a stream");
    ThePlaylist().currentIndex = 1;
    // The stored URL differs only in letter case, including the path, and still counts as a
    // duplicate.
    ASSERT_GE(AddRadioFavorite("Fav", "HTTP://radio.example/live"), 0);
    AddStreamToFavorites();
    EXPECT_EQ(Said(), "Stream already in favorites");
    ThePlaylist().entries[1] = "https://other/stream";
    // A new stream opens the station dialog through the host, and no edit is left pending
    // afterwards.
    AddStreamToFavorites();
    ASSERT_FALSE(fake.host.dialogsShown.empty());
    EXPECT_EQ(fake.host.dialogsShown.back(), kStationDialogId);
    EXPECT_EQ(PendingStationEdit(), nullptr);
}

TEST_F(RadioModelTest, SearchResultPlaysFromRealIcecast) {
    if (!test::IcecastServer::Available()) GTEST_SKIP() << "icecast2 or ffmpeg is not installed";
    model.reset();
    // The fixture ran without audio, so output is restarted for real playback.
    ShutdownAudio();
    ASSERT_TRUE(InitAudio(nullptr));
    test::IcecastServer ice;
    ASSERT_TRUE(ice.Start());
    ASSERT_TRUE(ice.StartSource("live.mp3", "First song"));
    // The directory lists a PLS that points at an M3U that points at the mount.
    server.Serve("/station.pls", Reply("[playlist]\nFile1=" + server.Url("/station.m3u") + "\nTitle1=Ice\n"));
    server.Serve("/station.m3u", Reply(ice.MountUrl("live.mp3") + "\n"));
    const std::string body =
        "[" + test::RadioBrowserStation("Ice", server.Url("/station.pls"), server.Url("/station.pls"), "Local", 128) + "]";
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=ice", Reply(body));

    Model().Open();
    Model().Search("ice", StationSource::RadioBrowser, kAnyCountry);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }));
    ASSERT_EQ(view.results.size(), 1u);
    Model().PlayResult(0);
    ASSERT_TRUE(PumpUntil([&] { return !Model().Busy(); }, 15000));
    // Waits for the background connection that PlayResult started.
    ASSERT_TRUE(FinishUrlOpens());  // the station connects in the background
    // Two playlist fetches lead to the mount URL, which is what gets queued.
    ASSERT_EQ(ThePlaylist().entries, (std::vector<std::string>{ice.MountUrl("live.mp3")}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PLAYING);
}

}  // namespace
}  // namespace tl
