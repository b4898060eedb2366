#pragma once
// The update check: asks the release feed for the newest release over
// https, decides whether it differs from this build and tells the user.
// The network part runs on a worker (net/background.h); the result is
// presented on the GUI thread.

#include <string>

#include "platform/http/http_client.h"
#include "update/release_feed.h"

namespace tl::update {

// The feed host this build asks when the settings name none.
inline constexpr char kDefaultReleaseHost[] = "api.github.com";
inline constexpr char kReleasePath[] = "/repos/harrowmere/Tunelark/releases";

struct UpdateConfig {
    std::string host = kDefaultReleaseHost;  // "host" or "host:port"
    std::string caFile;                      // empty: the system's store
};

// The settings' feed host and CA file with this build's defaults. GUI thread.
UpdateConfig UpdateConfigFromSettings();

// "https://" + host + path; empty when the host is not a plain host name or
// address with an optional port.
std::string ReleaseFeedUrl(const std::string& host, const std::string& path);

// One https GET of the feed; the whole body, empty on any failure. The
// status code goes to `httpStatus` when given (0 when no answer came).
// Blocks: worker threads only.
std::string FetchReleaseFeed(const UpdateConfig& config, const std::string& path,
                             const http::CancelFlag& cancel = {}, long* httpStatus = nullptr);

// The whole check (fetch and evaluate). Blocks: worker threads only.
UpdateCheckResult RunUpdateCheck(const UpdateConfig& config, bool silent, const http::CancelFlag& cancel = {});

// GUI thread: starts a check on a worker and returns at once; the result
// reaches ShowUpdateCheckResult on the GUI thread. While an update is
// pending (asked, downloading or installing), only brings it to the front.
void StartUpdateCheck(bool silent);

// One update at a time: true from the question until the update ended
// (No, a failure, a cancel). GUI thread.
bool UpdatePending();
void EndPendingUpdate();

// GUI thread, at start-up when CheckForUpdates is on: a silent check after
// `delayMs` (3000 in the program), on a worker; start-up never waits for it
// and it says nothing when there is nothing new or the network is down.
void StartSilentUpdateCheck(unsigned delayMs = 3000);

// GUI thread: tells the user (see the texts below); on Yes to an available
// update, starts the download (update_download.h). A result that arrives
// while another update is pending is not shown: that one comes to the front.
void ShowUpdateCheckResult(const UpdateCheckResult& result, bool silent);

// The question shown when an update is available: a newer (or different)
// release, or an older one (then No is the default answer).
std::string UpdateAvailableText(const UpdateCheckResult& result);
std::string OlderReleaseText(const UpdateCheckResult& result);

inline constexpr char kNoUpdatesText[] = "No updates available. You are running the latest version.";
inline constexpr char kOlderReleaseCaption[] = "Older Release Available";

}  // namespace tl::update
