#pragma once
// Reading the release feed (a GitHub releases listing) and deciding whether
// its newest release differs from this build. Pure text work: no network,
// no threads; any thread may call these.
//
// The feed is scanned as text, not parsed as JSON: string values are taken
// raw (escapes left as they are) and objects are cut out by counting braces.
// Bounds: the feed is at most the transfer cap (32 MB); nesting is counted,
// not followed (no stack); each asset is looked at once, so the work is
// linear in the feed.

#include <cstdint>
#include <string>
#include <string_view>

namespace tl::update {

// This build's identity, compiled in.
const std::string& BuildVersion();  // dotted decimal, "0.6.6"
const std::string& BuildCommit();   // first seven hex digits of the source revision, or "unknown"
// Seven lower-case hex digits: a revision the build could read.
bool IsKnownCommit(std::string_view commit);

// Orders dotted decimal versions ("0.6.10" after "0.6.9"; a leading "v" and
// missing parts as 0): -1, 0 or 1. Texts that are not such versions
// compare as 0 (no order known).
int CompareVersions(std::string_view a, std::string_view b);

// One check's outcome; made on the worker, handed to the GUI thread.
struct UpdateCheckResult {
    bool updateAvailable = false;
    bool olderRelease = false;  // the newest release's version is below this build's
    std::string latestVersion;
    std::string latestCommit;   // from the release notes, or empty
    std::string zipUrl;         // the archive for this platform, or empty
    std::string zipDigest;      // that asset's SHA-256 in lower-case hex, or empty
    uint64_t zipSize = 0;       // that asset's published size in bytes, 0 when not given
    std::string installerUrl;   // never set on Linux: there is no installer asset
    std::string releaseNotes;   // the release's body, escapes left as they are
    std::string error;          // non-empty when the check failed: the text shown
    bool silent = false;
};

// The raw string value of the first "key" in text: from the quoted key to
// the next ':' and the next '"', up to the next '"' not preceded by a
// backslash (or the end of the text). Empty when the key is absent.
std::string ExtractJsonString(std::string_view text, std::string_view key);

// The object starting at the first '{' at or after `from`, up to its
// matching '}' (every brace counts, also inside strings; an unclosed object
// runs to the end). Empty when there is no '{'.
std::string_view ObjectAt(std::string_view text, size_t from);

// The newest release: the first object of the first array in the feed.
// Empty when the feed has no '[' or no '{' after it.
std::string_view FirstReleaseObject(std::string_view feed);

struct SelectedAssets {
    std::string zipUrl;
    std::string zipDigest;    // lower-case hex; empty when the feed gives none
    uint64_t zipSize = 0;     // the asset's "size", 0 when absent
    std::string installerUrl; // always empty here
};

// Picks this platform's archive among the release's assets: names (compared
// lower-case) ending in ".tar.gz" or ".zip"; names of another platform
// ("windows", "win64", "win32", "win-", "-win", "macos", "darwin", "mac-",
// "-mac") are skipped; a name with "linux" wins (the last one), otherwise
// the first archive without a platform name. A name that gives a processor
// other than this build's ("aarch64" on an x86-64 build) is skipped too: that
// program could not run here.
SelectedAssets SelectReleaseAssets(std::string_view release);

// True when the lower-case asset name names a processor architecture other
// than the one this program was built for.
bool NamesAnotherArchitecture(std::string_view lowerName);

// The SHA-256 from an asset's "digest" value ("sha256:<64 hex>"), lower-cased;
// empty for any other form.
std::string Sha256FromDigest(std::string_view digest);

// Steps 2 to 7 of the check on a fetched feed body (non-empty). Any
// difference counts as an update (a pulled release may roll users back),
// but an older version is marked as such. The commit decides only when this
// build knows its own; otherwise the versions do.
UpdateCheckResult EvaluateReleaseFeed(std::string_view feed, const std::string& buildVersion,
                                      const std::string& buildCommit);

// The texts of the check.
inline constexpr char kConnectFailedText[] = "Failed to connect to GitHub. Please check your internet connection.";
inline constexpr char kNoReleasesText[] = "No releases found.";
inline constexpr char kRateLimitText[] = "The release server refused the request (rate limit). Try again later.";
inline constexpr char kNoDownloadText[] = "No Linux download available for this release.";

}  // namespace tl::update
