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
constexpr int kMaxNameKeys = 1000;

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

// Bounds: the body is at most the transfer cap (32 MB); at most
// kMaxNameKeys keys are looked at (the search asks for 25 results), and each
// look reads only its window, so the work is linear in the body whatever it
// holds. There is no nesting to follow.
std::vector<ItunesPodcast> ParseItunesResults(std::string_view body) {
    constexpr std::string_view kName = "\"collectionName\"";
    std::vector<ItunesPodcast> results;
    int keys = 0;
    for (size_t at = body.find(kName); at != npos && keys < kMaxNameKeys; at = body.find(kName, at + 1), ++keys) {
        ItunesPodcast p;
        const size_t reach = std::min(body.size(), at + kWindowAfter);
        p.name = QuotedAfterColon(body.substr(0, reach), at + kName.size());
        // The window stays inside this result's object, so a result without
        // a feed never takes its neighbour's.
        size_t from = at < kWindowBefore + 1 ? 0 : at - kWindowBefore;
        if (const size_t open = body.substr(from, at - from).rfind('{'); open != npos && open > 0) from += open;
        size_t to = reach;
        if (const size_t close = body.substr(at, to - at).find('}'); close != npos) to = at + close;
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
