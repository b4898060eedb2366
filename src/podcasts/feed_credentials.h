#pragma once
// User names and passwords of protected feeds. They never go into the
// database: a feed is stored by its URL without user information, and its
// login is kept with the same protection as the YouTube API key
// (platform/secrets: the Secret Service, else a sealed value under the
// per-user key file). The sealed values sit in "feed_credentials" (0600)
// in the key folder, one line per feed URL.
//
// Threads: Load and Store may wait on the Secret Service (time-bound), so
// they run on worker threads; the URL helpers are plain text work. The
// file is guarded by a lock of this module.

#include <string>

namespace tl {

struct FeedLogin {
    std::string userName;
    std::string password;
    bool Empty() const { return userName.empty() && password.empty(); }
};

// Takes "user:password@" out of an http(s) URL, percent-decoded, into
// `login` (left untouched when the URL has none) and returns the URL
// without it.
std::string SplitUrlLogin(const std::string& url, FeedLogin& login);

// True when the URL carries user information ("user@" or "user:pass@").
bool UrlHasLogin(const std::string& url);

// Keeps `login` for the feed (an empty login forgets it). False when it
// could not be kept protected (nothing is written in clear then).
[[nodiscard]] bool StoreFeedLogin(const std::string& feedUrl, const FeedLogin& login);
// The login kept for the feed; empty when none (or it cannot be recovered).
FeedLogin LoadFeedLogin(const std::string& feedUrl);
void ForgetFeedLogin(const std::string& feedUrl);

// True when `url` (an episode's audio) is on the same scheme, host and port
// as the feed, so the feed's login may be sent with it.
bool SameOrigin(const std::string& url, const std::string& feedUrl);

// Subscriptions whose stored URL still carries a login (from older
// versions) get it moved into the protected store and the URL cleaned.
// Returns how many rows were changed. GUI thread (database).
int MoveUrlLoginsOutOfDatabase();

// For tests: the folder of the store file and the sealing key; empty means
// the secrets module's own folder.
void SetFeedLoginFolder(const std::string& folder);

}  // namespace tl
