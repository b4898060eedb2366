// Radio figures: Enter on a search to a filled result list (1,000 results
// from a local stand-in directory), the memory of 1,000 loaded favourites,
// and the JSON scanner against Python's json.loads on one 5 MB body.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/messages.h"
#include "db/database.h"
#include "fakes/fake_host.h"
#include "fixtures/audio_fixtures.h"
#include "fixtures/http_server.h"
#include "net/background.h"
#include "net/text_scan.h"
#include "radio/radio_dialog_model.h"

namespace tl {
namespace {

// Builds one station object in which only the uuids, name, urls and clickcount carry i, so every
// object differs while the other fields stay fixed.
std::string Station(int i) {
    const std::string n = std::to_string(i);
    return "{\"changeuuid\":\"5f0e-" + n + "\",\"stationuuid\":\"9617-" + n + "\",\"name\":\"Station number " + n +
           "\",\"url\":\"http://stream.example.org/" + n + ".pls\",\"url_resolved\":\"http://stream.example.org:8000/" +
           n + "\",\"homepage\":\"https://example.org/\",\"favicon\":\"\",\"tags\":\"jazz,smooth,lounge\","
           "\"country\":\"Germany\",\"countrycode\":\"DE\",\"state\":\"\",\"language\":\"german\",\"votes\":12,"
           "\"codec\":\"MP3\",\"bitrate\":128,\"hls\":0,\"lastcheckok\":1,\"clickcount\":" + n + "}";
}

// Appends stations until the body has reached minBytes and at least minCount objects were added;
// (0, 1000) gives exactly 1000 objects, and (5 MiB, 0) stops at the first object that takes the
// body to 5 MiB or more, before the closing bracket is added.
std::string StationArray(size_t minBytes, int minCount) {
    std::string body = "[";
    for (int i = 0; body.size() < minBytes || i < minCount; ++i) {
        if (i) body += ",";
        body += Station(i);
    }
    return body + "]";
}

// A view that draws nothing: it keeps only the result line count and the favourite lines that the
// benchmarks read, and its dialogs and menu return at once with empty or false answers.
class NullView : public RadioDialogView {
public:
    size_t resultLines = 0;
    size_t favoriteBytes = 0;
    std::vector<std::string> favorites;
    void ShowFavorites(const std::vector<std::string>& lines, int) override { favorites = lines; }
    // The search loop polls this count to learn when the result list has been filled.
    void ShowResults(const std::vector<std::string>& lines, bool) override { resultLines = lines.size(); }
    void ShowCountries(const std::vector<std::string>&, const std::string&) override {}
    std::string CountryText() override { return kAnyCountry; }
    void SetBusy(bool) override {}
    int PopupMenu(const std::vector<MenuItem>&) override { return 0; }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest&) override { return {}; }
    std::string SaveFileDialog(const FileDialogRequest&) override { return {}; }
    bool RunStationDialog(StationEditModel&) override { return false; }
};

// Times one Enter, from Search to the view receiving its lines, against a local server answering a
// jazz name search with 1,000 stations.
void BM_SearchToFilledList1000(benchmark::State& state) {
    test::HttpServer server;
    if (!server.Start()) return state.SkipWithError("no server");
    test::HttpResponse reply;
    reply.body = StationArray(0, 1000);
    server.Serve("/json/stations/search?limit=100&hidebroken=true&name=jazz", reply);
    test::FakeHost host;
    SetHost(&host);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    NullView view;
    {
        RadioDialogModel model(view, {base, base, base});
        for (auto _ : state) {
            // Reset each pass so the wait below ends only on this search's own results.
            view.resultLines = 0;
            model.Search("jazz", StationSource::RadioBrowser, kAnyCountry);
            while (view.resultLines == 0) {
                // Finished network jobs are announced as WMU_NET_DONE messages; running them here
                // delivers the results on this thread, and yielding lets the worker thread
                // progress.
                host.Pump([](const test::PostedMessage& m) {
                    if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
                });
                std::this_thread::yield();
            }
        }
        state.counters["results"] = double(view.resultLines);
    }
    StopBackgroundWork();
    SetHost(nullptr);
}
// Real time is used because the fetch and parse run on other threads, whose CPU the main thread's
// time would not include.
BENCHMARK(BM_SearchToFilledList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap growth for a dialog holding 1,000 favourites, added to a fresh database before timing; one
// iteration gives one measurement.
void BM_Favorites1000Memory(benchmark::State& state) {
    test::TempDir dir;
    if (!OpenDatabaseAt(dir.File("bench.db"))) return state.SkipWithError("no database");
    for (int i = 0; i < 1000; ++i)
        AddRadioFavorite("Favourite station number " + std::to_string(i),
                         "http://stream.example.org:8000/live/" + std::to_string(i) + ".mp3");
    size_t bytes = 0;
    for (auto _ : state) {
        // uordblks is malloc's count of bytes in use, so the difference also includes the view and
        // the model themselves, and bytes_per_favourite carries that share spread over the 1,000
        // entries.
        const size_t before = mallinfo2().uordblks;
        auto view = std::make_unique<NullView>();
        auto model = std::make_unique<RadioDialogModel>(*view, DirectoryHosts{});
        model->Open();  // loads the favourites and their lines, as the dialog holds them
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(model->Favorites().size());
        model.reset();
        StopBackgroundWork();  // the country list job Open starts
    }
    state.counters["heap_bytes"] = double(bytes);
    state.counters["bytes_per_favourite"] = double(bytes) / 1000.0;
    CloseDatabase();
}
BENCHMARK(BM_Favorites1000Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Built once and shared with the Python benchmark, so both parse identical bytes of at least 5
// MiB.
const std::string& Body5MB() {
    static const std::string body = StationArray(5u << 20, 0);
    return body;
}

// Counts objects with a name, a url and a country that are not empty and a bitrate of zero or
// more, taking url_resolved first and falling back to url, as a station list would.
void BM_JsonScanner5MB(benchmark::State& state) {
    const std::string& body = Body5MB();
    size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (std::string_view o : JsonObjects(body)) {
            const std::string name = JsonStringValue(o, "name");
            std::string url = JsonStringValue(o, "url_resolved");
            if (url.empty()) url = JsonStringValue(o, "url");
            const std::string country = JsonStringValue(o, "country");
            const int bitrate = JsonIntValue(o, "bitrate");
            // The condition adds one when true and zero when false.
            kept += !name.empty() && !url.empty() && bitrate >= 0 && !country.empty();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
    state.counters["objects"] = double(kept);
}
BENCHMARK(BM_JsonScanner5MB)->Unit(benchmark::kMillisecond);

// Python's json.loads on the same bytes, timed inside the interpreter (its
// start-up is not counted); the whole process time is a counter.
void BM_PythonJsonLoad5MB(benchmark::State& state) {
    test::TempDir dir;
    const std::string path = dir.File("body.json");
    // Written to a file so that Python reads exactly the bytes the scanner measured.
    std::ofstream(path, std::ios::binary) << Body5MB();
    const std::string command =
        "python3 -c 'import json,sys,time; d=open(sys.argv[1],\"rb\").read(); t=time.perf_counter(); "
        "json.loads(d); print(time.perf_counter()-t)' " + path;
    double processSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE* p = popen(command.c_str(), "r");
        if (!p) return state.SkipWithError("no python3");
        double seconds = 0;
        // If Python prints no number, the iteration's time is recorded as zero.
        if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
        pclose(p);
        // Only the last iteration's whole-process time survives into the process_ms counter.
        processSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Body5MB().size()));
    state.counters["process_ms"] = processSeconds * 1000.0;
}
BENCHMARK(BM_PythonJsonLoad5MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
