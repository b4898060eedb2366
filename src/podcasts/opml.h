#pragma once
// OPML subscription lists: reading the feeds of a file another player
// wrote, and writing ours. Texts are UTF-8.

#include <string>
#include <utility>
#include <vector>

namespace tl {

struct OpmlFeed {
    std::string title;    // may be empty
    std::string feedUrl;  // never empty
};

// Largest OPML file read, in bytes.
inline constexpr long long kMaxOpmlBytes = 10485760;

// The feeds of an OPML file in document order; empty when the file cannot
// be read, is empty or is larger than kMaxOpmlBytes. Outlines without a
// feed URL (categories) are skipped; entities in both attributes are
// decoded, so a file written by WriteOpmlFile reads back the same.
// Bounds: kMaxOpmlBytes; outlines are read one after the other (nesting is
// not followed), so feeds are at most one per outline and time and memory
// are linear in the file.
std::vector<OpmlFeed> ReadOpmlFile(const std::string& path);

// (name, feed URL) pairs in display order. The document is written to a
// temporary file beside `path` and renamed over it, so a failed write
// leaves any earlier file whole. False when it cannot be written.
[[nodiscard]] bool WriteOpmlFile(const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& subscriptions);

}  // namespace tl
