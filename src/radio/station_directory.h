#pragma once
// The three public station directories (Radio Browser, TuneIn, iHeartRadio):
// searching them, and turning a chosen result into a playable stream URL.
//
// Threads: every function here that fetches blocks on the network, so it
// runs inside a background job (net/background.h), never on the GUI
// thread. They share no state; the country list has its own module.

#include <string>
#include <string_view>
#include <vector>

namespace tl {

enum class StationSource { RadioBrowser = 0, TuneIn = 1, IHeartRadio = 2 };

// One search result, in the order the directory returned it. Values are
// stored as the directory wrote them (JSON escapes are not decoded).
struct StationResult {
    std::string name;
    std::string url;        // Radio Browser: the stream; TuneIn: a link that returns a playlist; iHeart: empty
    std::string stationId;  // iHeartRadio only
    std::string location;
    int bitrate = 0;        // kbit/s, 0 when unknown
    std::string format;     // "mp3", "aac" where the directory says
    StationSource source = StationSource::RadioBrowser;
};

// One playable alternative of a result.
struct StreamOption {
    std::string url;
    std::string label;
};

// Where each directory lives. A value with "://" is a whole base URL
// (scheme, host and port: "http://127.0.0.1:8080"); otherwise it is a host
// name reached with the directory's own scheme (https for Radio Browser and
// iHeartRadio, http for TuneIn).
struct DirectoryHosts {
    std::string radioBrowser;
    std::string tuneIn;
    std::string iHeartRadio;
    // Radio Browser is a pool of servers behind one name: its addresses,
    // each reverse-resolved to the server's own name, in random order,
    // the next one tried when one fails. Off when the [Radio] host setting
    // names one server.
    bool radioBrowserIsPool = false;
    // The servers to try in this order (base URLs); when empty they come
    // from the pool (or the one host).
    std::vector<std::string> radioBrowserServers;
};

// The servers of the Radio Browser pool named by `poolSetting` (a host
// name, or a base URL "scheme://name:port"): each address the name
// resolves to, reverse-resolved to a name (an address without one is
// left out), as base URLs in random order without repeats. Resolved once
// per process and pool name; an unresolvable name gives the name itself.
// Blocks on DNS: worker threads only.
std::vector<std::string> ResolveRadioBrowserServers(const std::string& poolSetting);

// The public services this build was made for.
DirectoryHosts DefaultDirectoryHosts();

// "https://host" for a host setting, or the setting itself when it is a
// base URL (without a trailing "/").
std::string DirectoryBaseUrl(const std::string& hostSetting, const char* defaultScheme);

// Each search clears `results` first and returns true when at least one
// result was kept. Failures of any kind give false; `failure`, when
// given, then says why in a sentence ("The station directory answered
// 404."), and stays empty when the directory answered with no stations.
bool SearchRadioBrowser(const DirectoryHosts& hosts, const std::string& name, const std::string& country,
                        std::vector<StationResult>& results, std::string* failure = nullptr);
bool SearchTuneIn(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results,
                  std::string* failure = nullptr);
bool SearchIHeartRadio(const DirectoryHosts& hosts, const std::string& query, std::vector<StationResult>& results,
                       std::string* failure = nullptr);

// The answer scans of the searches and of an iHeartRadio station's streams
// (no network). Each keeps at most 1000 results and is linear in the answer.
std::vector<StationResult> ParseRadioBrowserStations(std::string_view body);
std::vector<StationResult> ParseTuneInSearch(std::string_view body);
std::vector<StationResult> ParseIHeartSearch(std::string_view body);
std::vector<StreamOption> ParseIHeartStreams(std::string_view body);

// The result list line: name, " (location)" when known, " [128k]" when the
// bitrate is known. Control characters show as spaces.
std::string FormatStationLine(const StationResult& result);

// The streams of a TuneIn or iHeartRadio result, playlist URLs resolved.
std::vector<StreamOption> ListStreamOptions(const DirectoryHosts& hosts, const StationResult& result);

// A Radio Browser result's URL, resolved when it is a playlist URL.
std::string ResolveStationUrl(const StationResult& result);

// Follows playlists at most three fetches deep: the first stream URL that
// is not a playlist URL, the playlist URL the third fetch gave, the URL of
// an HLS playlist met on the way (played as it is), or empty.
// Only http and https URLs come out of a downloaded playlist.
std::string ResolvePlaylistUrl(const std::string& url);

// The stream URL lookup of a result without the choice: the options for
// TuneIn and iHeartRadio (possibly several), or the one resolved URL for
// Radio Browser (none when it resolved to nothing).
std::vector<StreamOption> LookUpResultStreams(const DirectoryHosts& hosts, const StationResult& result);

}  // namespace tl
