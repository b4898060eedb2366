/*
 * Searches the Radio Browser, TuneIn and iHeartRadio directories over HTTP and turns a chosen
 * result into playable stream URLs. A search builds the directory's query URL and fetches it;
 * Radio Browser goes through RadioBrowserGet, which tries the pool's servers in turn. FailureOf
 * turns the fetch report into a sentence, and a Parse function scans the answer text into
 * StationResult values. LookUpResultStreams then resolves a Radio Browser URL directly. For TuneIn
 * and iHeartRadio it collects StreamOption values, and playlist URLs are followed by
 * ResolvePlaylistUrl. The only state kept between calls is the per-pool server cache in
 * ResolveRadioBrowserServers, guarded by a mutex.
 */
#include "radio/station_directory.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

#include "net/background.h"
#include "net/http_get.h"
#include "net/text_scan.h"
#include "net/url_encode.h"
#include "playlist/playlist_files.h"

namespace tl {

namespace {

// A raw request header line, passed with every iHeartRadio request so the API answers in JSON.
constexpr char kJsonHeader[] = "Accept: application/json\r\n";

// The iHeartRadio stream kinds in the order they are offered.
struct StreamKind {
    const char* key;
    const char* label;
};
// The order here is the order of the options ParseIHeartStreams returns; when two kinds share a
// URL, the earlier kind's label is the one kept.
constexpr StreamKind kStreamKinds[] = {
    {"shoutcast_stream", "Shoutcast"}, {"secure_shoutcast_stream", "Shoutcast (Secure)"},
    {"pls_stream", "PLS"},             {"hls_stream", "HLS"},
    {"stw_stream", "STW"},             {"flv_stream", "FLV"},
    {"secure_pls_stream", "PLS (Secure)"}, {"secure_hls_stream", "HLS (Secure)"},
};

// strtoll reads leading digits only, so "abc" gives 0 and "128kbps" gives 128; out-of-range values
// are clamped, e.g. "99999999999" gives INT_MAX.
int ToInt(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool IsWebUrl(std::string_view url) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

// Station ids are digits; anything else is encoded so that it stays one
// path segment of the directory's own URL.
std::string PathSegment(const std::string& id) {
    // An id made only of unreserved characters, including an empty id, is returned unchanged.
    const bool plain = std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
    return plain ? id : UrlEncodeStrict(id);
}

// "MP3 128k", "AAC", "64k" or empty: what a stream's format and bitrate
// tell a listener choosing between streams.
std::string FormatAndBitrate(std::string format, int bitrate) {
    // The format is upper-cased and cut at its first comma, so ("mp3,aac", 128) gives "MP3 128k",
    // ("", 64) gives "64k" and ("aac", 0) gives "AAC".
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string label = format.substr(0, format.find(','));
    if (bitrate > 0) label += (label.empty() ? "" : " ") + std::to_string(bitrate) + "k";
    return label;
}

bool IsGenericStreamName(const std::string& name) {
    // Generic means empty, or "Stream " (7 characters) followed only by digits: "Stream 3" and
    // "Stream " are generic, "Stream 2a" is not.
    return name.empty() || (name.rfind("Stream ", 0) == 0 && name.find_first_not_of("0123456789", 7) == std::string::npos);
}

// TuneIn's JSON answer (render=json): {"body":[{"url":..,"media_type":..,"bitrate":..}]}.
std::vector<StationListEntry> TuneInJsonStreams(const std::string& body, std::vector<std::string>& labels) {
    // labels gets one entry for each kept entry and in the same order, so labels[i] describes
    // entries[i] only when labels starts empty.
    std::vector<StationListEntry> entries;
    const size_t at = body.find("\"body\"");
    if (at == std::string::npos) return entries;
    for (std::string_view o : JsonObjects(JsonArrayAt(body, at))) {
        std::string url = JsonDecodeString(JsonStringValue(o, "url"));
        // Objects without a URL are skipped before any label is added, which keeps the two vectors
        // aligned.
        if (url.empty()) continue;
        labels.push_back(FormatAndBitrate(JsonDecodeString(JsonStringValue(o, "media_type")), JsonIntValue(o, "bitrate")));
        entries.push_back({"Stream " + std::to_string(entries.size() + 1), std::move(url)});
    }
    return entries;
}

// Fetches the result's link once and reads the answer as an HLS playlist, TuneIn JSON or a station
// list. A single nested playlist is fetched one level further. Finally the candidates are
// filtered, deduplicated by URL and labelled.
std::vector<StreamOption> TuneInOptions(const StationResult& result) {
    std::vector<StreamOption> options;
    const std::string& link = result.url;
    const std::string body = HttpGetText(link);
    // A failed or empty fetch gives no options.
    if (body.empty()) return options;
    // The link itself answers with an HLS playlist: that is the stream.
    if (IsHlsPlaylistText(body)) {
        options.push_back({link, FormatAndBitrate("HLS", result.bitrate)});
        return options;
    }
    std::vector<std::string> jsonLabels;
    // An answer whose first non-blank character is '{' is JSON; anything else is read as playlist
    // text.
    std::vector<StationListEntry> entries =
        body.find_first_not_of(" \t\r\n") != std::string::npos && body[body.find_first_not_of(" \t\r\n")] == '{'
            ? TuneInJsonStreams(body, jsonLabels)
            : ReadStationList(body);
    // Marks entries whose URL turned out to be an HLS playlist; those are kept even though they
    // have a playlist URL.
    std::vector<bool> hls(entries.size(), false);
    // With exactly one entry that is itself a web playlist URL, the entry is fetched. An HLS
    // answer marks it, and other playlist text adds its streams after it. The entry stays in the
    // list, but the filter below drops it when it was not HLS.
    if (entries.size() == 1 && IsPlaylistUrl(entries[0].url) && IsWebUrl(entries[0].url)) {
        const std::string nested = HttpGetText(entries[0].url);
        if (IsHlsPlaylistText(nested)) {
            hls[0] = true;
        } else if (!nested.empty()) {
            std::vector<StationListEntry> more = ReadStationList(nested);
            entries.insert(entries.end(), more.begin(), more.end());
            hls.resize(entries.size(), false);
        }
    }
    // Unnamed streams are told apart by format and bitrate where known:
    // from the answer itself, else from the search result.
    const std::string resultLabel = FormatAndBitrate(result.format, result.bitrate);
    for (size_t i = 0; i < entries.size(); ++i) {
        StationListEntry& e = entries[i];
        // Playlist URLs that are not known HLS and any non-http(s) URL are dropped here.
        if ((!hls[i] && IsPlaylistUrl(e.url)) || !IsWebUrl(e.url)) continue;
        // The first stream with a given URL wins; later copies are skipped.
        const bool seen = std::any_of(options.begin(), options.end(),
                                      [&](const StreamOption& o) { return o.url == e.url; });
        if (seen) continue;
        std::string label = e.name;
        if (IsGenericStreamName(label)) {
            // jsonLabels is indexed like the JSON entries, so streams appended from a nested
            // playlist fall back to the result's label. When both are empty, the generic "Stream
            // N" name stays.
            const std::string known = i < jsonLabels.size() && !jsonLabels[i].empty() ? jsonLabels[i] : resultLabel;
            if (!known.empty()) label = known;
        }
        options.push_back({std::move(e.url), std::move(label)});
    }
    // Two streams with the same words keep their number, so each can be told.
    std::vector<bool> repeated(options.size(), false);
    // Any label shared by at least two options is marked, e.g. two "MP3 128k" options become "MP3
    // 128k, stream 1" and "MP3 128k, stream 2"; the number is the position among options.
    for (size_t i = 0; i < options.size(); ++i)
        for (size_t j = 0; j < options.size(); ++j)
            if (i != j && options[i].label == options[j].label) repeated[i] = true;
    for (size_t i = 0; i < options.size(); ++i)
        if (repeated[i]) options[i].label += ", stream " + std::to_string(i + 1);
    return options;
}

// The station id is encoded as one path segment; an empty or very short answer yields no options
// from ParseIHeartStreams.
std::vector<StreamOption> IHeartOptions(const DirectoryHosts& hosts, const std::string& stationId) {
    return ParseIHeartStreams(HttpGetText(DirectoryBaseUrl(hosts.iHeartRadio, "https") +
                                              "/api/v2/content/liveStations/" + PathSegment(stationId),
                                          kJsonHeader));
}

}  // namespace

// Bounds of the answer scans: an answer is at most the transfer cap
// (32 MB); the scans follow no nesting (objects are cut out by counting
// brackets, which takes no stack); at most kMaxResults results are kept
// (the searches ask for 100 or 20); every scan is linear in the answer.
constexpr size_t kMaxResults = 1000;

// The resolved URL is preferred, with the raw "url" field as fallback. Objects missing a name or a
// URL are dropped, and scanning stops once 1000 results are held.
std::vector<StationResult> ParseRadioBrowserStations(std::string_view body) {
    std::vector<StationResult> results;
    for (std::string_view o : JsonObjects(body)) {
        if (results.size() >= kMaxResults) break;
        StationResult r;
        r.name = JsonDecodeString(JsonStringValue(o, "name"));
        r.url = JsonDecodeString(JsonStringValue(o, "url_resolved"));
        if (r.url.empty()) r.url = JsonDecodeString(JsonStringValue(o, "url"));
        r.location = JsonDecodeString(JsonStringValue(o, "country"));
        r.bitrate = JsonIntValue(o, "bitrate");
        r.source = StationSource::RadioBrowser;
        if (!r.name.empty() && !r.url.empty()) results.push_back(std::move(r));
    }
    return results;
}

// An outline element runs from "<outline" to the next "/>" if any is left, otherwise to the next
// "</outline>". Only outlines with type="audio" become results; other outline types are skipped.
std::vector<StationResult> ParseTuneInSearch(std::string_view text) {
    std::vector<StationResult> results;
    constexpr size_t npos = std::string_view::npos;
    // The next "/>" after the current outline's start, remembered: once none
    // is left, no later outline looks for it again (that would be
    // quadratic). It is never at an outline's start, so 0 means "not yet".
    size_t selfClose = 0;
    size_t pos = 0;
    while (results.size() < kMaxResults) {
        const size_t start = text.find("<outline", pos);
        if (start == npos) break;
        if (selfClose != npos && selfClose <= start) selfClose = text.find("/>", start);
        size_t marker = selfClose;
        if (marker == npos) marker = text.find("</outline>", start);
        if (marker == npos) break;
        // The +2 covers "/>" exactly; with "</outline>" it takes only "</", which already holds
        // the element's attributes.
        const std::string_view element = text.substr(start, marker + 2 - start);
        if (element.find("type=\"audio\"") != npos) {
            StationResult r;
            r.name = XmlAttributeDq(element, "text");
            r.url = XmlAttributeDq(element, "URL");
            r.location = XmlAttributeDq(element, "subtext");
            // Only these three entities are turned into characters, in this order; any other
            // entity stays as the directory wrote it.
            ReplaceAllResuming(r.location, "&amp;", "&");
            ReplaceAllResuming(r.location, "&apos;", "'");
            ReplaceAllResuming(r.location, "&quot;", "\"");
            r.format = XmlAttributeDq(element, "formats");
            const std::string bitrate = XmlAttributeDq(element, "bitrate");
            // A missing bitrate attribute gives 0, i.e. unknown; a non-numeric one also gives 0
            // through ToInt.
            r.bitrate = bitrate.empty() ? 0 : ToInt(bitrate);
            r.source = StationSource::TuneIn;
            ReplaceAllResuming(r.name, "&amp;", "&");
            ReplaceAllResuming(r.name, "&apos;", "'");
            ReplaceAllResuming(r.name, "&quot;", "\"");
            if (!r.name.empty() && !r.url.empty()) results.push_back(std::move(r));
        }
        // The next search starts just past this element's marker, so each outline is visited once.
        pos = marker + 1;
    }
    return results;
}

// Handles the two answer shapes of SearchIHeartRadio's two requests. It reads the array after
// "hits", else the one after "results" following "stations", else the first '[' after "stations".
std::vector<StationResult> ParseIHeartSearch(std::string_view body) {
    std::vector<StationResult> results;
    constexpr size_t npos = std::string::npos;
    size_t arrayAt = npos;
    if (const size_t hits = body.find("\"hits\""); hits != npos) arrayAt = body.find('[', hits);
    if (arrayAt == npos) {
        const size_t stations = body.find("\"stations\"");
        if (stations != npos) {
            const size_t res = body.find("\"results\"", stations);
            if (res != npos) arrayAt = body.find('[', res);
            if (arrayAt == npos) arrayAt = body.find('[', stations);
        }
    }
    if (arrayAt == npos) return results;
    const std::string_view array = JsonArrayAt(body, arrayAt);
    for (std::string_view o : JsonObjects(array)) {
        if (results.size() >= kMaxResults) break;
        StationResult r;
        r.name = JsonDecodeString(JsonStringValue(o, "name"));
        // The description stands in for a missing name.
        if (r.name.empty()) r.name = JsonDecodeString(JsonStringValue(o, "description"));
        // Read as a scalar, so a numeric id comes out as its digits.
        r.stationId = JsonScalarValue(o, "id");
        r.location = JsonDecodeString(JsonStringValue(o, "city"));
        const std::string state = JsonDecodeString(JsonStringValue(o, "state"));
        if (!state.empty()) {
            if (!r.location.empty()) r.location += ", ";
            r.location += state;
        }
        const std::string callLetters = JsonDecodeString(JsonStringValue(o, "callLetters"));
        // Call letters are prefixed only when the name does not already contain them: name "Z100"
        // with "WHTZ" gives "WHTZ - Z100".
        if (!callLetters.empty() && r.name.find(callLetters) == std::string::npos)
            r.name = callLetters + " - " + r.name;
        r.source = StationSource::IHeartRadio;
        // A result without a station id is dropped, since its streams could not be looked up
        // later.
        if (!r.name.empty() && !r.stationId.empty()) results.push_back(std::move(r));
    }
    return results;
}

// Each known stream key is looked up from the "streams" key onward. Answers of 8 bytes or less, or
// without that key, give nothing. Identical URLs under several keys give one option, labelled by
// the earliest kind.
std::vector<StreamOption> ParseIHeartStreams(std::string_view body) {
    std::vector<StreamOption> options;
    const size_t at = body.find("\"streams\"");
    if (body.size() <= 8 || at == std::string::npos) return options;
    const std::string_view rest = body.substr(at);
    for (const StreamKind& kind : kStreamKinds) {
        std::string value = JsonDecodeString(JsonStringValue(rest, kind.key));
        if (value.empty()) continue;
        const bool seen = std::any_of(options.begin(), options.end(),
                                      [&](const StreamOption& o) { return o.url == value; });
        if (!seen) options.push_back({std::move(value), kind.label});
    }
    return options;
}

namespace {

// Why a directory answer holds no stations, or empty when it simply has
// none: the transfer failed, the server answered an error, or the answer
// is not in the directory's format (`looksRight` says whether it is).
std::string FailureOf(const FetchReport& report, const std::string& body, bool looksRight) {
    // Checks run in order: transfer error, then HTTP status 400 or above, then empty body, then
    // shape. A 404 answer gives "The station directory answered 404.", and an answer passing all
    // checks gives "".
    if (report.errorCode != 0)
        return "The station directory could not be reached" +
               (report.errorText.empty() ? std::string(".") : " (" + report.errorText + ").");
    if (report.httpStatus >= 400) return "The station directory answered " + std::to_string(report.httpStatus) + ".";
    if (body.empty()) return "The station directory sent an empty answer.";
    if (!looksRight) return "The station directory's answer is not a station list.";
    return {};
}

// A null pointer means the caller wants no explanation.
void SetFailure(std::string* failure, const std::string& text) {
    if (failure) *failure = text;
}

// Skips whitespace and the bytes of a UTF-8 byte-order mark before looking at the first real
// character.
bool FirstCharIs(const std::string& body, char c) {
    const size_t at = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return at != std::string::npos && body[at] == c;
}

// A Radio Browser request on each server in turn until one answers: a
// server that cannot be reached or answers a server error gives way to the
// next. The last answer and its report are kept.
std::string RadioBrowserGet(const DirectoryHosts& hosts, const std::string& pathAndQuery, FetchReport& report) {
    // An explicit server list is used as given; otherwise the pool is resolved, or the single host
    // is used, which always gives at least one server.
    std::vector<std::string> servers = hosts.radioBrowserServers;
    if (servers.empty())
        servers = hosts.radioBrowserIsPool ? ResolveRadioBrowserServers(hosts.radioBrowser)
                                           : std::vector<std::string>{DirectoryBaseUrl(hosts.radioBrowser, "https")};
    std::string body;
    for (const std::string& base : servers) {
        // Stops trying further servers once the running background job has been cancelled.
        if (const http::CancelFlag* c = CurrentCancel(); c && c->Cancelled()) break;
        // Reset per server, so the report returned describes only the last attempt.
        report = FetchReport{};
        body = HttpGetWithReport(base + pathAndQuery, &report);
        // Only transfer errors and 5xx answers move on to the next server; a 4xx answer is kept.
        // When every server fails, the last body and report are returned.
        if (report.errorCode == 0 && report.httpStatus < 500) break;
    }
    return body;
}

}  // namespace

// The host names come from build-time macros; the Radio Browser host is treated as a pool.
DirectoryHosts DefaultDirectoryHosts() {
    DirectoryHosts hosts{TL_RADIO_BROWSER_HOST, TL_TUNEIN_HOST, TL_IHEARTRADIO_HOST};
    hosts.radioBrowserIsPool = true;
    return hosts;
}

std::vector<std::string> ResolveRadioBrowserServers(const std::string& poolSetting) {
    static std::mutex lock;
    static std::map<std::string, std::vector<std::string>> resolved;  // guarded by lock
    {
        std::lock_guard<std::mutex> guard(lock);
        // Each cached call returns a freshly shuffled copy, so successive searches start on
        // different servers.
        if (auto it = resolved.find(poolSetting); it != resolved.end()) {
            std::vector<std::string> servers = it->second;
            std::shuffle(servers.begin(), servers.end(), std::mt19937(std::random_device{}()));
            return servers;
        }
    }
    // "scheme://name:port" or a bare name (https, default port).
    std::string scheme = "https";
    std::string rest = poolSetting;
    if (const size_t at = rest.find("://"); at != std::string::npos) {
        scheme = rest.substr(0, at);
        rest = rest.substr(at + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    std::string name = rest;
    std::string port;
    if (const size_t colon = rest.rfind(':'); colon != std::string::npos && rest.find(':') == colon) {
        name = rest.substr(0, colon);
        port = rest.substr(colon);
    }
    std::vector<std::string> servers;
    addrinfo hints{};
    // AF_UNSPEC returns IPv4 and IPv6 addresses alike.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            char host[NI_MAXHOST];
            // NI_NAMEREQD makes the reverse lookup fail for an address without a name, so that
            // address is skipped.
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) continue;
            const std::string base = scheme + "://" + host + port;
            // Several addresses of one server reverse-resolve to the same name; only one base URL
            // is kept per name.
            if (std::find(servers.begin(), servers.end(), base) == servers.end()) servers.push_back(base);
        }
        ::freeaddrinfo(found);
    }
    const bool ok = !servers.empty();
    // A failed resolution is not cached, so a later call tries DNS again; meanwhile the setting
    // itself is used as the one server.
    if (!ok) servers.push_back(DirectoryBaseUrl(poolSetting, "https"));
    if (ok) {
        std::lock_guard<std::mutex> guard(lock);
        resolved[poolSetting] = servers;
    }
    std::shuffle(servers.begin(), servers.end(), std::mt19937(std::random_device{}()));
    return servers;
}

std::string DirectoryBaseUrl(const std::string& hostSetting, const char* defaultScheme) {
    std::string base = hostSetting.find("://") != std::string::npos
                           ? hostSetting
                           : std::string(defaultScheme) + "://" + hostSetting;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool SearchRadioBrowser(const DirectoryHosts& hosts, const std::string& name, const std::string& country,
                        std::vector<StationResult>& results, std::string* failure) {
    results.clear();
    SetFailure(failure, {});
    // At most 100 stations, with ones the directory marks broken hidden.
    std::string url = "/json/stations/search?limit=100&hidebroken=true";
    if (!name.empty()) url += "&name=" + UrlEncodeForm(name);
    if (!country.empty()) {
        url += "&country=" + UrlEncodeForm(country);
        // A country without a name orders that country's stations by click count, most clicked
        // first.
        if (name.empty()) url += "&order=clickcount&reverse=true";
    }
    FetchReport report;
    const std::string body = RadioBrowserGet(hosts, url, report);
    // The failure sentence is set from the answer before parsing. Results are still parsed from
    // whatever body came back.
    SetFailure(failure, FailureOf(report, body, FirstCharIs(body, '[')));
    results = ParseRadioBrowserStations(body);
    return !results.empty();
}

bool SearchTuneIn(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results,
                  std::string* failure) {
    results.clear();
    FetchReport report;
    const std::string body =
        HttpGetWithReport(DirectoryBaseUrl(hosts.tuneIn, "http") + "/Search.ashx?query=" + UrlEncodeForm(query), &report);
    SetFailure(failure, FailureOf(report, body, body.find("<opml") != std::string::npos));
    results = ParseTuneInSearch(body);
    return !results.empty();
}

bool SearchIHeartRadio(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results,
                       std::string* failure) {
    results.clear();
    SetFailure(failure, {});
    const std::string base = DirectoryBaseUrl(hosts.iHeartRadio, "https");
    // The first request asks for US live stations, at most 20; if its answer has no "hits", the
    // keyword search endpoint is tried instead.
    std::string body = HttpGetText(
        base + "/api/v2/content/liveStations?countryCode=US&limit=20&q=" + UrlEncodeForm(query), kJsonHeader);
    if (body.empty() || body.find("\"hits\"") == std::string::npos) {
        body = HttpGetText(base + "/api/v3/search/all?keywords=" + UrlEncodeForm(query) + "&startIndex=0&maxRows=20",
                           kJsonHeader);
    }
    // These fetches give no report, so the failure text only distinguishes no answer from an
    // answer of the wrong shape.
    if (body.find("\"hits\"") == std::string::npos && body.find("\"stations\"") == std::string::npos) {
        SetFailure(failure, body.empty() ? "The station directory could not be reached."
                                         : "The station directory's answer is not a station list.");
        return false;
    }
    results = ParseIHeartSearch(body);
    return !results.empty();
}

// ("Jazz FM", "London", 128) gives "Jazz FM (London) [128k]". Bytes below 0x20 and 0x7F become
// spaces, so a tab or newline cannot split the line. Bytes from 0x80 up are kept, which leaves
// UTF-8 text intact.
std::string FormatStationLine(const StationResult& result) {
    std::string line = result.name;
    if (!result.location.empty()) line += " (" + result.location + ")";
    if (result.bitrate > 0) line += " [" + std::to_string(result.bitrate) + "k]";
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// A Radio Browser result gives no options here. A playlist URL that fails to resolve keeps its
// original URL.
std::vector<StreamOption> ListStreamOptions(const DirectoryHosts& hosts, const StationResult& result) {
    std::vector<StreamOption> options;
    if (result.source == StationSource::TuneIn) options = TuneInOptions(result);
    else if (result.source == StationSource::IHeartRadio) options = IHeartOptions(hosts, result.stationId);
    for (StreamOption& o : options) {
        if (!IsPlaylistUrl(o.url)) continue;
        std::string resolved = ResolvePlaylistUrl(o.url);
        if (!resolved.empty()) o.url = std::move(resolved);
    }
    return options;
}

std::string ResolveStationUrl(const StationResult& result) {
    std::string url = result.url;
    if (!url.empty() && IsPlaylistUrl(url)) {
        std::string resolved = ResolvePlaylistUrl(url);
        if (!resolved.empty()) url = std::move(resolved);
    }
    return url;
}

// For example, a .pls link whose first stream is an .m3u URL leads to a second fetch. If that
// yields a plain stream URL, the stream URL is returned. An HLS body returns the URL that fetched
// it, and an empty body or a non-web first stream gives "".
std::string ResolvePlaylistUrl(const std::string& url) {
    std::string current = url;
    for (int fetch = 0; fetch < 3; ++fetch) {
        const std::string body = HttpGetText(current);
        if (body.empty()) return {};
        // An HLS playlist is played as it is: the opener follows its
        // segments (and, for a live one, the segments yet to come).
        if (IsHlsPlaylistText(body)) return current;
        std::string next = FirstStreamOfPlaylistText(body);
        if (next.empty() || !IsWebUrl(next)) return {};
        if (!IsPlaylistUrl(next)) return next;
        current = std::move(next);
    }
    // After three fetches that each led to another playlist URL, that last URL is returned without
    // being fetched.
    return current;
}

std::vector<StreamOption> LookUpResultStreams(const DirectoryHosts& hosts, const StationResult& result) {
    // A Radio Browser result gives at most one option, labelled with the station's name.
    if (result.source != StationSource::RadioBrowser) return ListStreamOptions(hosts, result);
    std::string url = ResolveStationUrl(result);
    if (url.empty()) return {};
    return {{std::move(url), result.name}};
}

}  // namespace tl
