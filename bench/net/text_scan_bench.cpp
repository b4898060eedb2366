// Scans of hostile answers, each timed at two sizes so that the rate shows
// whether the work grows linearly: a feed whose item text is numeric
// character references ("&#65;" repeated, 1 MB and 4 MB), a chain of
// "&#38;" references that each complete the next one, and an iTunes answer
// made of result keys without values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "net/text_scan.h"
#include "podcasts/feed.h"
#include "podcasts/itunes_search.h"

namespace tl {
namespace {

std::string ReferenceFeed(size_t bytes) {
    std::string feed = "<rss><channel><title>Refs</title><item><title>";
    feed.reserve(bytes + 200);
    while (feed.size() < bytes) feed += "&#65;";
    feed += "</title><enclosure url=\"https://example.com/a.mp3\"/></item></channel></rss>";
    return feed;
}

void BM_FeedOfNumericReferences(benchmark::State& state) {
    const std::string feed = ReferenceFeed(size_t(state.range(0)) << 20);
    for (auto _ : state) {
        std::string title;
        std::vector<PodcastEpisode> episodes;
        benchmark::DoNotOptimize(ParseFeed(feed, title, episodes));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(feed.size()));
}
BENCHMARK(BM_FeedOfNumericReferences)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ChainedReferences(benchmark::State& state) {
    std::string text = "<t>&#38;";
    while (text.size() < (size_t(state.range(0)) << 20)) text += "#38;";
    text += "</t>";
    for (auto _ : state) benchmark::DoNotOptimize(XmlElementText(text, "t"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ChainedReferences)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ItunesAnswerOfBareKeys(benchmark::State& state) {
    std::string body = "{\"results\":[";
    while (body.size() < (size_t(state.range(0)) << 20)) body += "\"collectionName\"";
    body += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(ParseItunesResults(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ItunesAnswerOfBareKeys)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
