// Podcast figures: scanning a 5 MB feed of 2,000 items (time and peak
// memory) side by side with Python's xml.etree.ElementTree.parse of the
// same file, and downloading a 64 MB episode from a local server against
// `curl -o` of the same URL.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures/audio_fixtures.h"
#include "fixtures/http_server.h"
#include "podcasts/episode_downloader.h"
#include "podcasts/feed.h"
#include "podcasts/podcast_feeds.h"

namespace tl {
namespace {

const std::string& Feed5MB() {
    static const std::string feed = test::LargeRss(2000, 2800);
    return feed;
}

const std::string& FeedFile() {
    static test::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.File("feed.xml");
        std::ofstream(p, std::ios::binary) << Feed5MB();
        return p;
    }();
    return path;
}

long MaxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Peak memory the scan adds, measured in a child process so earlier work
// in this one does not hide it: max RSS after the scan minus RSS before.
double ScanPeakExtraMb() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string& feed = Feed5MB();
        const long before = MaxRssKb();
        std::string title;
        std::vector<PodcastEpisode> episodes;
        ParseFeed(feed, title, episodes);
        const long after = MaxRssKb();
        const double mb = double(after - before) / 1024.0;
        (void)!write(pipeFds[1], &mb, sizeof mb);
        _exit(0);
    }
    close(pipeFds[1]);
    double mb = -1;
    (void)!read(pipeFds[0], &mb, sizeof mb);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return mb;
}

void BM_ParseFeed5MB2000Items(benchmark::State& state) {
    const std::string& feed = Feed5MB();
    size_t episodes = 0;
    for (auto _ : state) {
        std::string title;
        std::vector<PodcastEpisode> list;
        ParseFeed(feed, title, list);
        episodes = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * feed.size()));
    state.counters["episodes"] = double(episodes);
    state.counters["feed_MB"] = double(feed.size()) / 1048576.0;
    state.counters["peak_extra_MB"] = ScanPeakExtraMb();
}
BENCHMARK(BM_ParseFeed5MB2000Items)->Unit(benchmark::kMillisecond);

// Runs a python3 snippet on the feed file; it prints its own seconds and
// its process's peak RSS in kB.
bool RunPython(const std::string& body, double& seconds, double& peakKb) {
    const std::string command = "python3 -c 'import resource,sys,time\n" + body +
                                "\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)' " + FeedFile();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    const bool ok = std::fscanf(p, "%lf %lf", &seconds, &peakKb) == 2;
    pclose(p);
    return ok;
}

// xml.etree.ElementTree.parse, timed inside the interpreter (its start-up
// is not counted); peak_extra_MB is the process peak minus that of an
// interpreter that only imported the module.
void BM_PythonElementTreeParse(benchmark::State& state) {
    double seconds = 0, peakKb = 0, baseSeconds = 0, baseKb = 0;
    for (auto _ : state) {
        if (!RunPython("import xml.etree.ElementTree as E\nt=time.perf_counter(); E.parse(sys.argv[1]); "
                       "print(time.perf_counter()-t)",
                       seconds, peakKb))
            return state.SkipWithError("no python3");
        state.SetIterationTime(seconds);
    }
    RunPython("import xml.etree.ElementTree as E\nprint(0)", baseSeconds, baseKb);
    state.SetBytesProcessed(int64_t(state.iterations() * Feed5MB().size()));
    state.counters["peak_extra_MB"] = (peakKb - baseKb) / 1024.0;
}
BENCHMARK(BM_PythonElementTreeParse)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr size_t kEpisodeBytes = 64u << 20;

test::HttpServer& EpisodeServer() {
    static test::HttpServer server;
    static const bool started = [] {
        test::HttpResponse r;
        r.headers = {{"Content-Type", "audio/mpeg"}};
        r.body.assign(kEpisodeBytes, 'x');
        server.Serve("/episode.mp3", std::move(r));
        return server.Start();
    }();
    (void)started;
    return server;
}

void BM_DownloadEpisode64MB(benchmark::State& state) {
    test::TempDir dir;
    const std::string url = EpisodeServer().Url("/episode.mp3");
    http::CancelFlag cancel;
    for (auto _ : state) {
        const std::string path = dir.File("episode.mp3");
        std::filesystem::remove(path);
        const auto start = std::chrono::steady_clock::now();
        const DownloadResult r = DownloadEpisodeFile(url, path, cancel);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!r.ok) return state.SkipWithError(r.failure.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kEpisodeBytes));
}
BENCHMARK(BM_DownloadEpisode64MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// curl -o of the same URL, the whole process timed (about a millisecond of
// it is curl's own start-up).
void BM_CurlDownload64MB(benchmark::State& state) {
    test::TempDir dir;
    const std::string command = "curl -s -o " + dir.File("episode.mp3") + " " + EpisodeServer().Url("/episode.mp3");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kEpisodeBytes));
}
BENCHMARK(BM_CurlDownload64MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
