#include "radio/station_directory.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "net/http_get.h"
#include "net/text_scan.h"
#include "net/url_encode.h"
#include "playlist/playlist_files.h"

namespace tl {

namespace {

constexpr char kJsonHeader[] = "Accept: application/json\r\n";

// The iHeartRadio stream kinds in the order they are offered.
struct StreamKind {
    const char* key;
    const char* label;
};
constexpr StreamKind kStreamKinds[] = {
    {"shoutcast_stream", "Shoutcast"}, {"secure_shoutcast_stream", "Shoutcast (Secure)"},
    {"pls_stream", "PLS"},             {"hls_stream", "HLS"},
    {"stw_stream", "STW"},             {"flv_stream", "FLV"},
    {"secure_pls_stream", "PLS (Secure)"}, {"secure_hls_stream", "HLS (Secure)"},
};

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
    const bool plain = std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
    return plain ? id : UrlEncodeStrict(id);
}

std::vector<StreamOption> TuneInOptions(const std::string& link) {
    std::vector<StreamOption> options;
    const std::string body = HttpGetText(link);
    if (body.empty()) return options;
    std::vector<StationListEntry> entries = ReadStationList(body);
    if (entries.size() == 1 && IsPlaylistUrl(entries[0].url) && IsWebUrl(entries[0].url)) {
        const std::string nested = HttpGetText(entries[0].url);
        if (!nested.empty()) {
            std::vector<StationListEntry> more = ReadStationList(nested);
            entries.insert(entries.end(), more.begin(), more.end());
        }
    }
    for (StationListEntry& e : entries) {
        if (IsPlaylistUrl(e.url) || !IsWebUrl(e.url)) continue;
        const bool seen = std::any_of(options.begin(), options.end(),
                                      [&](const StreamOption& o) { return o.url == e.url; });
        if (!seen) options.push_back({std::move(e.url), std::move(e.name)});
    }
    return options;
}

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

std::vector<StationResult> ParseRadioBrowserStations(std::string_view body) {
    std::vector<StationResult> results;
    for (std::string_view o : JsonObjects(body)) {
        if (results.size() >= kMaxResults) break;
        StationResult r;
        r.name = JsonStringValue(o, "name");
        r.url = JsonStringValue(o, "url_resolved");
        if (r.url.empty()) r.url = JsonStringValue(o, "url");
        r.location = JsonStringValue(o, "country");
        r.bitrate = JsonIntValue(o, "bitrate");
        r.source = StationSource::RadioBrowser;
        if (!r.name.empty() && !r.url.empty()) results.push_back(std::move(r));
    }
    return results;
}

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
        const std::string_view element = text.substr(start, marker + 2 - start);
        if (element.find("type=\"audio\"") != npos) {
            StationResult r;
            r.name = XmlAttributeDq(element, "text");
            r.url = XmlAttributeDq(element, "URL");
            r.location = XmlAttributeDq(element, "subtext");
            const std::string bitrate = XmlAttributeDq(element, "bitrate");
            r.bitrate = bitrate.empty() ? 0 : ToInt(bitrate);
            r.source = StationSource::TuneIn;
            ReplaceAllResuming(r.name, "&amp;", "&");
            ReplaceAllResuming(r.name, "&apos;", "'");
            ReplaceAllResuming(r.name, "&quot;", "\"");
            if (!r.name.empty() && !r.url.empty()) results.push_back(std::move(r));
        }
        pos = marker + 1;
    }
    return results;
}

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
        r.name = JsonStringValue(o, "name");
        if (r.name.empty()) r.name = JsonStringValue(o, "description");
        r.stationId = JsonScalarValue(o, "id");
        r.location = JsonStringValue(o, "city");
        const std::string state = JsonStringValue(o, "state");
        if (!state.empty()) {
            if (!r.location.empty()) r.location += ", ";
            r.location += state;
        }
        const std::string callLetters = JsonStringValue(o, "callLetters");
        if (!callLetters.empty() && r.name.find(callLetters) == std::string::npos)
            r.name = callLetters + " - " + r.name;
        r.source = StationSource::IHeartRadio;
        if (!r.name.empty() && !r.stationId.empty()) results.push_back(std::move(r));
    }
    return results;
}

std::vector<StreamOption> ParseIHeartStreams(std::string_view body) {
    std::vector<StreamOption> options;
    const size_t at = body.find("\"streams\"");
    if (body.size() <= 8 || at == std::string::npos) return options;
    const std::string_view rest = body.substr(at);
    for (const StreamKind& kind : kStreamKinds) {
        std::string value = JsonStringValue(rest, kind.key);
        if (value.empty()) continue;
        const bool seen = std::any_of(options.begin(), options.end(),
                                      [&](const StreamOption& o) { return o.url == value; });
        if (!seen) options.push_back({std::move(value), kind.label});
    }
    return options;
}

DirectoryHosts DefaultDirectoryHosts() { return {TL_RADIO_BROWSER_HOST, TL_TUNEIN_HOST, TL_IHEARTRADIO_HOST}; }

std::string DirectoryBaseUrl(const std::string& hostSetting, const char* defaultScheme) {
    std::string base = hostSetting.find("://") != std::string::npos
                           ? hostSetting
                           : std::string(defaultScheme) + "://" + hostSetting;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool SearchRadioBrowser(const DirectoryHosts& hosts, const std::string& name, const std::string& country,
                        std::vector<StationResult>& results) {
    results.clear();
    std::string url = DirectoryBaseUrl(hosts.radioBrowser, "https") + "/json/stations/search?limit=100&hidebroken=true";
    if (!name.empty()) url += "&name=" + UrlEncodeForm(name);
    if (!country.empty()) {
        url += "&country=" + UrlEncodeForm(country);
        if (name.empty()) url += "&order=clickcount&reverse=true";
    }
    results = ParseRadioBrowserStations(HttpGetText(url));
    return !results.empty();
}

bool SearchTuneIn(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results) {
    results.clear();
    const std::string body =
        HttpGetText(DirectoryBaseUrl(hosts.tuneIn, "http") + "/Search.ashx?query=" + UrlEncodeForm(query));
    results = ParseTuneInSearch(body);
    return !results.empty();
}

bool SearchIHeartRadio(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results) {
    results.clear();
    const std::string base = DirectoryBaseUrl(hosts.iHeartRadio, "https");
    std::string body = HttpGetText(
        base + "/api/v2/content/liveStations?countryCode=US&limit=20&q=" + UrlEncodeForm(query), kJsonHeader);
    if (body.empty() || body.find("\"hits\"") == std::string::npos) {
        body = HttpGetText(base + "/api/v3/search/all?keywords=" + UrlEncodeForm(query) + "&startIndex=0&maxRows=20",
                           kJsonHeader);
    }
    results = ParseIHeartSearch(body);
    return !results.empty();
}

std::string FormatStationLine(const StationResult& result) {
    std::string line = result.name;
    if (!result.location.empty()) line += " (" + result.location + ")";
    if (result.bitrate > 0) line += " [" + std::to_string(result.bitrate) + "k]";
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

std::vector<StreamOption> ListStreamOptions(const DirectoryHosts& hosts, const StationResult& result) {
    std::vector<StreamOption> options;
    if (result.source == StationSource::TuneIn) options = TuneInOptions(result.url);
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

std::string ResolvePlaylistUrl(const std::string& url) {
    std::string current = url;
    for (int fetch = 0; fetch < 3; ++fetch) {
        const std::string body = HttpGetText(current);
        if (body.empty()) return {};
        std::string next = FirstStreamOfPlaylistText(body);
        if (next.empty() || !IsWebUrl(next)) return {};
        if (!IsPlaylistUrl(next)) return next;
        current = std::move(next);
    }
    return current;
}

std::vector<StreamOption> LookUpResultStreams(const DirectoryHosts& hosts, const StationResult& result) {
    if (result.source != StationSource::RadioBrowser) return ListStreamOptions(hosts, result);
    std::string url = ResolveStationUrl(result);
    if (url.empty()) return {};
    return {{std::move(url), result.name}};
}

}  // namespace tl
