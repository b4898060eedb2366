#pragma once
// The "&Download" and "Download &All" buttons of the podcast dialog: file
// names made from episode titles, the target folder from the settings, and
// the jobs handed to the EpisodeDownloader. Every outcome is spoken.
// GUI thread only.

#include <string>
#include <vector>

#include "podcasts/feed.h"
#include "podcasts/feed_credentials.h"

namespace tl {

// Longest file name stem made from a title, in bytes (the extension and the
// ".part" of a running download must still fit the 255-byte limit).
inline constexpr size_t kMaxNameBytes = 200;

// A name that stays inside its folder: "/ \ : * ? \" < > |" and control
// characters become "_", leading and trailing blanks and full stops go, the
// text is cut to kMaxNameBytes at a character boundary, and a name a
// Windows drive reserves (CON, NUL, COM1, ...) gets a leading "_". May be
// empty.
std::string SanitizeFileName(const std::string& text);

// The URL's extension (before any "?" or "#", after the last "/"), as
// written; ".mp3" when there is none or it is not 1 to 8 letters and
// digits.
std::string ExtensionFromUrl(const std::string& url);

// `subscriptionName` is the current subscription's name, "" when none.
// `feedUrl` and `login` are the feed's; the login goes with the audio only
// when it lies on the feed's own server (scheme, host and port).
void DownloadSelectedEpisode(const std::vector<PodcastEpisode>& episodes, int selected,
                             const std::string& subscriptionName, const std::string& feedUrl = {},
                             const FeedLogin& login = {});
void DownloadAllEpisodes(const std::vector<PodcastEpisode>& episodes, const std::string& subscriptionName,
                         const std::string& feedUrl = {}, const FeedLogin& login = {});

}  // namespace tl
