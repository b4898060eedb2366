#pragma once
// Podcast feeds: fetching one and reading its channel title and episodes,
// and the diagnostic text shown when a feed cannot be loaded.
//
// Feeds are scanned as text (net/text_scan.h), not parsed as XML: in an RSS
// feed each episode lies between "<item" and "</item>". Atom feeds (no
// "<item" at all) are read the same way from their "<entry" elements. All
// texts are valid UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "net/http_get.h"

namespace tl {

struct PodcastEpisode {
    std::string title;
    std::string description;  // may hold HTML
    std::string audioUrl;     // the enclosure; empty for an item without one
    std::string pubDate;      // as written in the feed
};

// Largest feed body read, in bytes. A longer feed is cut there: the
// episodes that lie whole in the first part are kept and the report says
// the transfer was capped.
inline constexpr size_t kMaxFeedBytes = 32u << 20;

// Blocking: call on a worker thread. Clears `outEpisodes`; sets `outTitle`
// only when the feed has a channel with at least one item. True when at
// least one episode has both a title and an audio URL. Every item with a
// title is listed; the caller decides what to do with the ones without
// audio. `report` may be null.
bool LoadFeed(const std::string& feedUrl, std::string& outTitle, std::vector<PodcastEpisode>& outEpisodes,
              const std::string& userName, const std::string& password, FetchReport* report);

// The scanning part of LoadFeed, for a body already fetched. Returns the
// number of "<item" (or "<entry") tags seen; `outTitle` as LoadFeed.
// Bounds: the body is at most kMaxFeedBytes; items are cut out one after
// the other (no nesting is followed), each item's texts are parts of it, so
// time and memory are linear in the body; a cancelled background job ends
// the scan early.
int ParseFeed(std::string_view body, std::string& outTitle, std::vector<PodcastEpisode>& outEpisodes);

// The enclosure URL of an item: url="..." (or url='...') after
// "<enclosure", with the XML entities of an attribute decoded.
std::string EnclosureUrl(std::string_view itemText);

// Episodes that can be played or downloaded.
inline bool HasAudio(const PodcastEpisode& e) { return !e.audioUrl.empty(); }

// The causes of a failed load a listener can act on, as the report's
// errorText gives them.
inline constexpr char kFeedNeedsLoginText[] = "The feed needs a user name and password (401)";
inline constexpr char kFeedWithoutEpisodesText[] = "The feed has no episodes";
// One of the two texts above when the report names that cause, else empty.
std::string FeedFailureText(const FetchReport& report);

// Lines joined by "\r\n" for the "Podcast Load Failed" and "Podcast Fetch
// Failed" windows.
std::string FormatFetchReport(const std::string& feedUrl, const FetchReport& report);

}  // namespace tl
