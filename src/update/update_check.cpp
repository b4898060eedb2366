/*
 * Runs the update check on a background worker and presents its result on the GUI thread. Both
 * public starters go through StartCheck. StartCheck reads the settings on the GUI thread, lets the
 * worker wait out an optional delay while it watches the job's cancel flag, then fetches and
 * evaluates the feed through RunUpdateCheck. The completion callback hands the result to
 * ShowUpdateCheckResult. One flag, g_updatePending, keeps to one update at a time: while it is
 * set, a new manual check only brings the window forward, and any result that arrives is not
 * shown.
 */
#include "update/update_check.h"

#include <chrono>
#include <thread>

#include "core/host.h"
#include "core/speech_queue.h"
#include "net/background.h"
#include "settings/settings.h"
#include "update/update_download.h"

namespace tl::update {

namespace {

// Set once an available update is put to the user and cleared on No or through EndPendingUpdate.
// Nothing locks it, so it must stay on the one thread named here.
bool g_updatePending = false;  // GUI thread

// Letters, digits, dots and hyphens, plus the colon and brackets of a port or a bracketed address.
// A slash, '@' or space makes ReleaseFeedUrl refuse the host, so the setting cannot add a path or
// user part to the URL.
bool HostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
}

// Waits `ms`, waking every 100 ms to see whether the job was cancelled (the
// program is ending). False when cancelled.
bool WaitUnlessCancelled(unsigned ms) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
        if (const http::CancelFlag* cancel = CurrentCancel(); cancel && cancel->Cancelled()) return false;
        // Each step sleeps at most 100 ms, and less on the last step so the wait ends on time. For
        // ms = 250 the steps are 100, 100 and about 50. The cancel check is repeated on every
        // step, so an ending program waits here about 100 ms at most.
        std::this_thread::sleep_for(std::min(milliseconds(100), duration_cast<milliseconds>(end - steady_clock::now())));
    }
    return true;
}

void StartCheck(bool silent, unsigned delayMs) {
    // Read here on the GUI thread, because UpdateConfigFromSettings belongs there; the worker
    // lambda gets a copy.
    const UpdateConfig config = UpdateConfigFromSettings();
    RunInBackground<UpdateCheckResult>(
        [config, silent, delayMs]() {
            if (delayMs > 0 && !WaitUnlessCancelled(delayMs)) {
                UpdateCheckResult dropped;  // the program is ending: never delivered
                dropped.silent = true;
                return dropped;
            }
            const http::CancelFlag* cancel = CurrentCancel();
            // Without a cancel flag for the job, the check runs with a default flag.
            return RunUpdateCheck(config, silent, cancel ? *cancel : http::CancelFlag{});
        },
        [](UpdateCheckResult result) {
            if (Host() == nullptr) return;  // the main window is gone
            ShowUpdateCheckResult(result, result.silent);
        });
}

}  // namespace

UpdateConfig UpdateConfigFromSettings() {
    UpdateConfig config;
    const AppSettings& s = TheSettings();
    // An empty host setting keeps the default host. The CA file is copied even when it is empty,
    // which means the system's store.
    if (!s.updateHost.empty()) config.host = s.updateHost;
    config.caFile = s.updateCaFile;
    return config;
}

std::string ReleaseFeedUrl(const std::string& host, const std::string& path) {
    // An empty or over-long host yields an empty URL, and FetchReleaseFeed treats that as a failed
    // fetch.
    if (host.empty() || host.size() > 255) return {};
    for (char c : host)
        if (!HostCharacter(c)) return {};
    return "https://" + host + path;
}

std::string FetchReleaseFeed(const UpdateConfig& config, const std::string& path, const http::CancelFlag& cancel,
                             long* httpStatus) {
    // Reset before any early return, so a refused host reads as status 0 and RunUpdateCheck
    // reports a connection failure rather than a rate limit.
    if (httpStatus != nullptr) *httpStatus = 0;
    http::Request request;
    request.url = ReleaseFeedUrl(config.host, path);
    if (request.url.empty()) return {};
    request.httpsOnly = true;
    request.caFile = config.caFile;
    request.cancel = cancel;
    request.headers = {"Accept: application/vnd.github.v3+json"};
    const http::Response response = http::Get(request);
    if (httpStatus != nullptr) *httpStatus = response.httpStatus;
    if (!response.Ok()) return {};
    return response.body;
}

UpdateCheckResult RunUpdateCheck(const UpdateConfig& config, bool silent, const http::CancelFlag& cancel) {
    long status = 0;
    const std::string feed = FetchReleaseFeed(config, kReleasePath, cancel, &status);
    UpdateCheckResult result;
    // The status is tested before the body, so a 403 or 429 gives the rate-limit text. Every other
    // empty feed, including status 0, gives the connection text.
    if (status == 403 || status == 429)  // GitHub's answers to too many requests
        result.error = kRateLimitText;
    else if (feed.empty())
        result.error = kConnectFailedText;
    else
        result = EvaluateReleaseFeed(feed, BuildVersion(), BuildCommit());
    // Set after evaluating, because EvaluateReleaseFeed returns a new result that replaces the
    // earlier one.
    result.silent = silent;
    return result;
}

bool UpdatePending() { return g_updatePending; }

void EndPendingUpdate() { g_updatePending = false; }

void StartUpdateCheck(bool silent) {
    if (g_updatePending) {
        if (WindowHost* host = Host()) host->BringToFront();
        return;
    }
    StartCheck(silent, 0);
}

// This path does not test the pending flag. ShowUpdateCheckResult turns the result away when
// another update is pending.
void StartSilentUpdateCheck(unsigned delayMs) { StartCheck(true, delayMs); }

std::string UpdateAvailableText(const UpdateCheckResult& r) {
    std::string text = "A new version of Tunelark is available!\n\n";
    text += "Current version: " + BuildVersion() + " (" + BuildCommit() + ")";
    text += "\nLatest version: " + r.latestVersion;
    // Only the first seven characters are shown; substr also copes with a shorter commit.
    if (!r.latestCommit.empty()) text += " (" + r.latestCommit.substr(0, 7) + ")";
    text += "\n\nDo you want to download and install the update?";
    return text;
}

std::string OlderReleaseText(const UpdateCheckResult& r) {
    return "Release " + r.latestVersion + " is older than this version (" + BuildVersion() + "). Install it anyway?";
}

void ShowUpdateCheckResult(const UpdateCheckResult& result, bool silent) {
    WindowHost* host = Host();
    if (host == nullptr) return;
    if (g_updatePending) {
        // Another check's question or download is open: one update at a time.
        if (!silent) host->BringToFront();
        return;
    }
    if (!result.error.empty()) {
        if (!silent) host->MessageBox(result.error, "Check for Updates", MB_OK | MB_ICONERROR);
        return;
    }
    if (result.updateAvailable) {
        // Set before the question, so any other result shown while the question or the download is
        // open stops at the pending check above.
        g_updatePending = true;
        int answer;
        if (result.olderRelease) {
            Speak("Older release available. " + result.latestVersion, true);
            // MB_DEFBUTTON2 makes No the default answer for an older release.
            answer = host->MessageBox(OlderReleaseText(result), kOlderReleaseCaption,
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        } else {
            Speak("Update available. " + result.latestVersion, true);
            answer = host->MessageBox(UpdateAvailableText(result), "Update Available", MB_YESNO | MB_ICONQUESTION);
        }
        if (answer == IDYES)
            StartUpdateDownload(result);  // ends the pending update when it fails or is cancelled
        else
            g_updatePending = false;
        return;
    }
    // A silent check stays quiet when nothing is new, just as it does on errors.
    if (silent) return;
    Speak(kNoUpdatesText, true);
    host->MessageBox(kNoUpdatesText, "Check for Updates", MB_OK | MB_ICONINFORMATION);
}

}  // namespace tl::update
