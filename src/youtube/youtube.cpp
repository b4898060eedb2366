/*
 * Finds and lists YouTube videos through two sources: the Data API over HTTP and the yt-dlp
 * program run as a child process. YouTubeSearch tries the API first when a key is configured and
 * falls back to a yt-dlp "ytsearch25:" listing for a first page only; playlists and stream URLs
 * come from yt-dlp alone. Every yt-dlp run goes through RunYtDlp, which checks the program is an
 * executable regular file, runs it within the configured time and output limits under the current
 * background job's cancel flag, and decodes its output. ParseYtDlpLines and ParseApiSearchAnswer
 * turn the two answer formats into YouTubeResult lists. No state is kept between calls.
 */
#include "youtube/youtube.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "net/background.h"
#include "net/http_get.h"
#include "net/text_scan.h"
#include "net/url_encode.h"
#include "platform/process/process.h"
#include "text/outside_text.h"

namespace tl::youtube {
namespace {

constexpr std::string_view kMainDomain = "youtube.com";
constexpr std::string_view kShortDomain = "youtu.be";
// The limit handed to text::OneLine for every field of a result.
constexpr size_t kMaxFieldChars = 300;
// Bounds of the answer scans: yt-dlp's output is at most
// YouTubeConfig::maxOutputBytes and an API answer the transfer cap (32 MB);
// no nesting is followed (objects are cut out by counting braces); at most
// kMaxResults results are kept (a search asks for 25, a playlist has at
// most 5000 videos); each scan is linear in its text.
constexpr size_t kMaxResults = 5000;

// Every message goes to stderr with a [YT] prefix, whatever the verbose setting.
void Debug(const std::string& line) { std::fprintf(stderr, "[YT] %s\n", line.c_str()); }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é", two bytes, counts as 1.
size_t Chars(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// The text from `from` up to the first of `stops` (or the end).
std::string TakeUntil(const std::string& text, size_t from, std::string_view stops) {
    size_t end = text.find_first_of(stops, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// yt-dlp writes JSON with every non-ASCII character escaped ("\u00e9"), and
// the Data API writes titles HTML-escaped ("&#39;"). Both are turned into
// the characters they stand for, so a title reads as the site shows it.
std::string Readable(std::string_view raw, bool htmlEscaped) {
    std::string out = JsonDecodeString(raw);
    if (htmlEscaped) {
        static const std::pair<std::string_view, std::string_view> kEntities[] = {
            {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
        for (const auto& [from, to] : kEntities) {
            std::string next;
            size_t pos = 0;
            // Each hit copies the text before it plus the replacement and resumes after the match,
            // so replaced text is never scanned again.
            for (size_t hit; (hit = out.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
                next.append(out, pos, hit - pos);
                next += to;
            }
            next.append(out, pos, std::string::npos);
            out.swap(next);
        }
    }
    return text::OneLine(out, kMaxFieldChars);
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "duration_string" as written, else a number of seconds ("duration") as
// m:ss or h:mm:ss; a fraction is dropped.
std::string Duration(std::string_view line) {
    std::string s = JsonScalarValue(line, "duration_string");
    if (!s.empty() && s != "null") return Readable(s, false);
    std::string raw = JsonScalarValue(line, "duration");
    std::string whole = raw.substr(0, raw.find('.'));
    while (!whole.empty() && whole.back() == ' ') whole.pop_back();
    if (!IsDigits(whole) || whole.size() > 9) return Readable(raw == "null" ? "" : raw, false);
    long secs = std::strtol(whole.c_str(), nullptr, 10);
    char buf[32];
    if (secs >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", secs / 60, secs % 60);
    return buf;
}

// The flag is captured by value, so the lambda does not keep the pointer CurrentCancel returned;
// with no current job an empty function is returned and the run has no stop test.
std::function<bool()> StopWithJob() {
    const http::CancelFlag* cancel = CurrentCancel();
    if (!cancel) return {};
    http::CancelFlag flag = *cancel;
    return [flag] { return flag.Cancelled(); };
}

std::string JoinForLog(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) {
        if (!s.empty()) s += ' ';
        s += a;
    }
    return s;
}

// --flat-playlist lists entries without resolving each video, and --dump-json writes one JSON
// object per line for ParseYtDlpLines.
std::vector<std::string> ListingArguments(const std::string& target) {
    // "--" ends yt-dlp's options: nothing after it is read as one.
    return {"--flat-playlist", "--dump-json", "--", target};
}

// Success means at least one result parsed; the logged length counts code points, and output
// shorter than 500 is logged whole.
bool RunListing(const YouTubeConfig& config, const std::vector<std::string>& args,
                std::vector<YouTubeResult>& results, bool verbose) {
    if (verbose) Debug("Running: " + config.ytdlpPath + " " + JoinForLog(args));
    std::string output = RunYtDlp(config, args);
    if (verbose) {
        Debug("Output length: " + std::to_string(Chars(output)));
        if (Chars(output) < 500) Debug("Output: " + output);
    }
    results = ParseYtDlpLines(output);
    return !results.empty();
}

}  // namespace

// The site and API bases come from build-time macros; every other field keeps YouTubeConfig's
// defaults.
YouTubeConfig DefaultConfig(const std::string& ytdlpPath, const std::string& apiKey) {
    YouTubeConfig c;
    c.ytdlpPath = ytdlpPath;
    c.apiKey = apiKey;
    c.siteBase = TL_YOUTUBE_SITE;
    c.apiBase = TL_YOUTUBE_API;
    return c;
}

// The order decides: "list=" is tested first, so a watch URL carrying both v= and list= is taken
// as a playlist with the list's id. A channel's id follows /channel/ or, for a handle, /@; a short
// link gives "abc" for "youtu.be/abc?t=5". info is reset first, and an empty id returns false.
bool ClassifyYouTubeUrl(const std::string& text, YouTubeUrlInfo& info) {
    info = {};
    size_t p;
    if ((p = text.find("list=")) != std::string::npos) {
        info.id = TakeUntil(text, p + 5, "&# \t\r\n");
        info.isPlaylist = true;
    } else if (text.find("/channel/") != std::string::npos || text.find("/@") != std::string::npos) {
        info.isChannel = true;
        p = text.find("/channel/");
        size_t from = p != std::string::npos ? p + 9 : text.find("/@") + 2;
        info.id = TakeUntil(text, from, "/?# \t\r\n");
    } else if ((p = text.find("v=")) != std::string::npos) {
        info.id = TakeUntil(text, p + 2, "&# \t\r\n");
    } else if ((p = text.find(std::string(kShortDomain) + "/")) != std::string::npos) {
        info.id = TakeUntil(text, p + kShortDomain.size() + 1, "?# \t\r\n");
    }
    return !info.id.empty();
}

// Only a length test and a domain substring; nothing is parsed.
bool LooksLikeYouTubeUrl(const std::string& text) {
    size_t n = Chars(text);
    return (n > 10 && text.find(kMainDomain) != std::string::npos) ||
           (n >= 8 && text.find(kShortDomain) != std::string::npos);
}

bool IsYtDlpAvailable(const YouTubeConfig& config) {
    struct stat st {};
    return !config.ytdlpPath.empty() && ::stat(config.ytdlpPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(config.ytdlpPath.c_str(), X_OK) == 0;
}

// A NotStarted or Stopped run returns nothing; a timeout, oversized output, a signal or a nonzero
// exit still returns what was captured, so partial output can yield results. The last stderr line,
// decoded and cut to 200 characters, is logged and handed back.
std::string RunYtDlp(const YouTubeConfig& config, const std::vector<std::string>& arguments,
                     std::string* errorLine) {
    if (errorLine) errorLine->clear();
    if (!IsYtDlpAvailable(config)) return {};
    process::Limits limits;
    limits.timeoutMs = config.timeoutMs;
    limits.maxOutputBytes = config.maxOutputBytes;
    process::Result r = process::Run(config.ytdlpPath, arguments, limits, StopWithJob());
    const std::string lastError = text::OneLine(text::DecodeOutsideText(process::LastLine(r.errorOutput)), 200);
    if (!lastError.empty()) Debug("yt-dlp said: " + lastError);
    if (errorLine) *errorLine = lastError;
    switch (r.outcome) {
        case process::Outcome::NotStarted: Debug("yt-dlp could not be started: " + r.errorText); return {};
        case process::Outcome::TimedOut: Debug("yt-dlp did not finish in time and was ended"); break;
        case process::Outcome::OutputTooLarge: Debug("yt-dlp output too large; the rest was dropped"); break;
        case process::Outcome::Signalled: Debug("yt-dlp ended abnormally"); break;
        case process::Outcome::Stopped: Debug("yt-dlp run cancelled"); return {};
        case process::Outcome::Exited:
            if (r.exitCode != 0) Debug("yt-dlp exit code " + std::to_string(r.exitCode));
            break;
    }
    return text::DecodeOutsideText(r.output);
}

// Lines not starting with '{' (warnings, blank lines) are skipped and a trailing \r dropped; the
// cap and the job's cancel are checked before each object. Each field takes the first of its
// listed keys present, and entries without id or title are dropped.
std::vector<YouTubeResult> ParseYtDlpLines(const std::string& output) {
    std::vector<YouTubeResult> results;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '{') continue;
        if (results.size() >= kMaxResults || CurrentJobCancelled()) break;
        YouTubeResult r;
        r.videoId = text::OneLine(JsonFirstString(line, {"id", "video_id", "display_id"}), kMaxFieldChars);
        r.title = Readable(JsonFirstString(line, {"title", "fulltitle"}), false);
        r.channel = Readable(JsonFirstString(line, {"channel", "uploader", "uploader_id", "channel_id"}), false);
        r.duration = Duration(line);
        if (!r.videoId.empty() && !r.title.empty()) results.push_back(std::move(r));
    }
    return results;
}

// The page token is copied before nextPageToken is cleared, since a caller may pass the same
// string as both to fetch the next page.
bool ApiSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results,
               std::string& nextPageToken, const std::string& pageTokenIn) {
    const std::string pageToken = pageTokenIn;  // may be nextPageToken itself
    results.clear();
    nextPageToken.clear();
    if (config.apiKey.empty()) return false;
    std::string url = config.apiBase + "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" +
                      UrlEncodeStrict(query) + "&key=" + UrlEncodeStrict(config.apiKey);
    if (!pageToken.empty()) url += "&pageToken=" + UrlEncodeStrict(pageToken);
    std::string body = HttpGetApi(url);
    if (body.empty()) return false;
    return ParseApiSearchAnswer(body, results, nextPageToken);
}

// nextPageToken is read before items are looked for; an error answer has no "items", and its
// "reason" is logged. Title and channel are searched from "snippet" on, so an earlier key of the
// same name is not taken.
bool ParseApiSearchAnswer(std::string_view body, std::vector<YouTubeResult>& results, std::string& nextPageToken) {
    results.clear();
    nextPageToken = JsonLooseString(body, "nextPageToken");
    size_t items = body.find("\"items\"");
    if (items == std::string::npos) {
        std::string reason = JsonLooseString(body, "reason");
        Debug("API answer without items" + (reason.empty() ? std::string() : ": " + reason));
        return false;
    }
    for (std::string_view item : JsonObjects(JsonArrayAt(body, items))) {
        if (results.size() >= kMaxResults) break;
        YouTubeResult r;
        r.videoId = text::OneLine(JsonLooseString(item, "videoId"), kMaxFieldChars);
        size_t snippet = item.find("\"snippet\"");
        std::string_view s = snippet == std::string_view::npos ? item : item.substr(snippet);
        r.title = Readable(JsonLooseString(s, "title"), true);
        r.channel = Readable(JsonLooseString(s, "channelTitle"), true);
        if (!r.videoId.empty() && !r.title.empty()) results.push_back(std::move(r));
    }
    return !results.empty();
}

bool YtDlpSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results) {
    // The query is one argument behind the search prefix, so however it
    // begins it can never be taken for an option.
    return RunListing(config, ListingArguments("ytsearch25:" + query), results, true);
}

// yt-dlp has no page tokens, so it serves only a first page; results are cleared after a failed
// API call so nothing partial mixes with yt-dlp's.
bool YouTubeSearch(const YouTubeConfig& config, const std::string& query, std::vector<YouTubeResult>& results,
                   std::string& nextPageToken, const std::string& pageTokenIn) {
    const std::string pageToken = pageTokenIn;  // may be nextPageToken itself
    results.clear();
    nextPageToken.clear();
    const bool hasKey = !config.apiKey.empty();
    const bool hasYtdlp = IsYtDlpAvailable(config);
    Debug("YouTubeSearch called");
    Debug(std::string("HasApiKey: ") + (hasKey ? "yes" : "no"));
    Debug(std::string("IsYtdlpAvailable: ") + (hasYtdlp ? "yes" : "no"));
    if (hasKey && ApiSearch(config, query, results, nextPageToken, pageToken)) {
        Debug("API search succeeded");
        return true;
    }
    results.clear();
    nextPageToken.clear();
    if (pageToken.empty() && hasYtdlp) {
        Debug("Trying yt-dlp search");
        return YtDlpSearch(config, query, results);
    }
    Debug("No search method available");
    return false;
}

// The whole playlist comes from one yt-dlp run (up to kMaxResults), so nextPageToken always stays
// empty.
bool ListYouTubePlaylist(const YouTubeConfig& config, const std::string& playlistId,
                         std::vector<YouTubeResult>& results, std::string& nextPageToken) {
    results.clear();
    nextPageToken.clear();
    if (!IsYtDlpAvailable(config)) return false;
    return RunListing(config, ListingArguments(config.siteBase + "/playlist?list=" + playlistId), results, false);
}

// Surrounding whitespace is trimmed, and output that is all whitespace fails.
bool ResolveAudioUrl(const YouTubeConfig& config, const std::string& videoId, std::string& outUrl,
                     std::string* errorLine) {
    outUrl.clear();
    if (errorLine) errorLine->clear();
    if (!IsYtDlpAvailable(config)) return false;
    std::string out = RunYtDlp(config, {"-f", "bestaudio", "--get-url", "--", config.siteBase + "/watch?v=" + videoId},
                               errorLine);
    size_t b = out.find_first_not_of(" \t\r\n");
    size_t e = out.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return false;
    std::string url = out.substr(b, e - b + 1);
    // One URL is expected; anything else (a warning first, an error text)
    // is not something to hand to the player.
    if (!IsAbsoluteWebUrl(url)) {
        Debug("No stream URL in yt-dlp output");
        return false;
    }
    outUrl = url;
    return true;
}

// "Title - Channel [3:05]", each part left out when empty.
std::string ResultLine(const YouTubeResult& result) {
    std::string line = result.title;
    if (!result.channel.empty()) line += " - " + result.channel;
    if (!result.duration.empty()) line += " [" + result.duration + "]";
    return line;
}

}  // namespace tl::youtube
