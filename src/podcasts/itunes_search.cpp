#include "podcasts/itunes_search.h"

#include <algorithm>

#include "net/http_get.h"
#include "net/text_scan.h"
#include "net/url_encode.h"

namespace tl {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kWindowBefore = 500;
constexpr size_t kWindowAfter = 1000;

// The text between the first two quotes after the next ":" following
// `at`; escapes are neither honoured nor decoded.
std::string QuotedAfterColon(std::string_view text, size_t at) {
    const size_t colon = text.find(':', at);
    if (colon == npos) return {};
    const size_t open = text.find('"', colon + 1);
    if (open == npos) return {};
    const size_t close = text.find('"', open + 1);
    if (close == npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}

std::string ValueInWindow(std::string_view window, std::string_view key) {
    const size_t at = window.find(key);
    return at == npos ? std::string() : QuotedAfterColon(window, at + key.size());
}

}  // namespace

std::string DefaultPodcastSearchBase() { return TL_PODCAST_SEARCH_BASE; }

std::vector<ItunesPodcast> ParseItunesResults(std::string_view body) {
    constexpr std::string_view kName = "\"collectionName\"";
    std::vector<ItunesPodcast> results;
    for (size_t at = body.find(kName); at != npos; at = body.find(kName, at + 1)) {
        ItunesPodcast p;
        p.name = QuotedAfterColon(body, at + kName.size());
        // The window stays inside this result's object, so a result without
        // a feed never takes its neighbour's.
        size_t from = at < kWindowBefore + 1 ? 0 : at - kWindowBefore;
        if (const size_t open = body.rfind('{', at); open != npos && open > from) from = open;
        size_t to = std::min(body.size(), at + kWindowAfter);
        if (const size_t close = body.find('}', at); close != npos && close < to) to = close;
        const std::string_view window = body.substr(from, to - from);
        p.feedUrl = JsonDecodeString(ValueInWindow(window, "\"feedUrl\""));
        p.artist = JsonDecodeString(ValueInWindow(window, "\"artistName\""));
        p.name = JsonDecodeString(p.name);
        if (!p.name.empty() && !p.feedUrl.empty()) results.push_back(std::move(p));
    }
    return results;
}

bool SearchItunesPodcasts(const std::string& base, const std::string& query, std::vector<ItunesPodcast>& results) {
    const std::string url = base + "/search?term=" + UrlEncodeQuery(query) + "&media=podcast&limit=25";
    results = ParseItunesResults(HttpGetWithReport(url, nullptr));
    return !results.empty();
}

}  // namespace tl
