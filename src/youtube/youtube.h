#pragma once
// Searching the video site, listing playlists and turning a video into a
// playable audio URL, through two outside components: the yt-dlp program
// (run without a shell, see platform/process) and the site's Data API (used
// for searching when the user has entered an API key).
//
// Threads: every function that runs yt-dlp or fetches from the network
// blocks until it is done (yt-dlp at most YouTubeConfig::timeoutMs), so it
// runs on a worker thread (net/background.h). Inside a background job, a
// cancelled job also ends a running yt-dlp.
//
// Failures are never reported as text: they end as false or an empty
// result; lines beginning "[YT] " on standard error are the diagnostics.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tl::youtube {

struct YouTubeResult {
    std::string videoId;
    std::string title;
    std::string channel;
    std::string duration;
};

struct YouTubeUrlInfo {
    std::string id;
    bool isPlaylist = false;
    bool isChannel = false;
};

// Everything the searches need from the settings, copied so a worker never
// reads the settings while the GUI thread changes them.
struct YouTubeConfig {
    std::string ytdlpPath;  // the yt-dlp executable
    std::string apiKey;     // clear text; empty = no Data API
    std::string siteBase;   // "https://www.youtube.com" unless a test says otherwise
    std::string apiBase;    // the Data API's base URL
    int timeoutMs = 30000;  // bound of one yt-dlp run
    size_t maxOutputBytes = 16 * 1024 * 1024;  // more ends the run; what came is kept
};

// The configuration of this build for the given settings.
YouTubeConfig DefaultConfig(const std::string& ytdlpPath, const std::string& apiKey);

// The id in a pasted address; false when none was found.
bool ClassifyYouTubeUrl(const std::string& text, YouTubeUrlInfo& info);
// True when the text names the site's main domain (texts longer than 10
// characters) or its short-link domain (texts of at least 8 characters).
bool LooksLikeYouTubeUrl(const std::string& text);

// The path is set and names an existing executable file.
bool IsYtDlpAvailable(const YouTubeConfig& config);

// What yt-dlp wrote to standard output (its answer), or empty when it is
// not available or could not be started. Standard error is read apart:
// warnings there never spoil the answer; its last line goes to
// `errorLine` when given (why a run gave no answer).
std::string RunYtDlp(const YouTubeConfig& config, const std::vector<std::string>& arguments,
                     std::string* errorLine = nullptr);

// Each clears `results` (and `nextPageToken` where it has one) first and
// returns true when at least one result was kept.
bool YouTubeSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results,
                   std::string& nextPageToken, const std::string& pageToken);
bool ApiSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results,
               std::string& nextPageToken, const std::string& pageToken);
bool YtDlpSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results);
bool ListYouTubePlaylist(const YouTubeConfig& config, const std::string& playlistId,
                         std::vector<YouTubeResult>& results, std::string& nextPageToken);

// True with an absolute http or https URL (with a host) that plays the
// video's best audio. On failure `errorLine`, when given, receives yt-dlp's
// last line of standard error (may be empty).
bool ResolveAudioUrl(const YouTubeConfig& config, const std::string& videoId, std::string& outUrl,
                     std::string* errorLine = nullptr);

// The results of yt-dlp's JSON lines (one object per line; other lines such
// as warnings are skipped; the first 5000 results). Entries without id or
// title are dropped.
std::vector<YouTubeResult> ParseYtDlpLines(const std::string& output);

// The scan of a Data API search answer: results (the first 5000) and the
// next page's token; true when at least one result was kept.
bool ParseApiSearchAnswer(std::string_view body, std::vector<YouTubeResult>& results, std::string& nextPageToken);

// The line shown in the results list: "title - channel [duration]".
std::string ResultLine(const YouTubeResult& result);

}  // namespace tl::youtube
