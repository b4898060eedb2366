#pragma once
// The iTunes podcast directory search. Texts are UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct ItunesPodcast {
    std::string name;     // "collectionName"
    std::string feedUrl;  // "feedUrl"
    std::string artist;   // "artistName"
};

// This build's search service, "scheme://host" without a trailing slash.
std::string DefaultPodcastSearchBase();

// The results of one answer of the service: every "collectionName" (its
// value within 1000 bytes after the key; the first 1000 keys only) with the
// "feedUrl" and "artistName" found within 500 characters before it and 1000
// after, inside the same object; kept when name and feed URL are both
// non-empty. Linear in the answer.
std::vector<ItunesPodcast> ParseItunesResults(std::string_view body);

// Blocking: call on a worker thread. GET `base` + "/search?term=...&media=
// podcast&limit=25"; true when at least one result was kept.
bool SearchItunesPodcasts(const std::string& base, const std::string& query, std::vector<ItunesPodcast>& results);

}  // namespace tl
