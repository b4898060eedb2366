#include "update/update_check.h"

#include <chrono>
#include <thread>

#include "app/host.h"
#include "app/speech_queue.h"
#include "net/background.h"
#include "settings/settings.h"
#include "update/update_download.h"

namespace tl::update {

namespace {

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
        std::this_thread::sleep_for(std::min(milliseconds(100), duration_cast<milliseconds>(end - steady_clock::now())));
    }
    return true;
}

void StartCheck(bool silent, unsigned delayMs) {
    const UpdateConfig config = UpdateConfigFromSettings();
    RunInBackground<UpdateCheckResult>(
        [config, silent, delayMs]() {
            if (delayMs > 0 && !WaitUnlessCancelled(delayMs)) {
                UpdateCheckResult dropped;  // the program is ending: never delivered
                dropped.silent = true;
                return dropped;
            }
            const http::CancelFlag* cancel = CurrentCancel();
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
    if (!s.updateHost.empty()) config.host = s.updateHost;
    config.caFile = s.updateCaFile;
    return config;
}

std::string ReleaseFeedUrl(const std::string& host, const std::string& path) {
    if (host.empty() || host.size() > 255) return {};
    for (char c : host)
        if (!HostCharacter(c)) return {};
    return "https://" + host + path;
}

std::string FetchReleaseFeed(const UpdateConfig& config, const std::string& path, const http::CancelFlag& cancel) {
    http::Request request;
    request.url = ReleaseFeedUrl(config.host, path);
    if (request.url.empty()) return {};
    request.httpsOnly = true;
    request.caFile = config.caFile;
    request.cancel = cancel;
    request.headers = {"Accept: application/vnd.github.v3+json"};
    const http::Response response = http::Get(request);
    if (!response.Ok()) return {};
    return response.body;
}

UpdateCheckResult RunUpdateCheck(const UpdateConfig& config, bool silent, const http::CancelFlag& cancel) {
    const std::string feed = FetchReleaseFeed(config, kReleasePath, cancel);
    UpdateCheckResult result;
    if (feed.empty())
        result.error = kConnectFailedText;
    else
        result = EvaluateReleaseFeed(feed, BuildVersion(), BuildCommit());
    result.silent = silent;
    return result;
}

void StartUpdateCheck(bool silent) { StartCheck(silent, 0); }

void StartSilentUpdateCheck(unsigned delayMs) { StartCheck(true, delayMs); }

std::string UpdateAvailableText(const UpdateCheckResult& r) {
    std::string text = "A new version of Tunelark is available!\n\n";
    text += "Current version: " + BuildVersion() + " (" + BuildCommit() + ")";
    text += "\nLatest version: " + r.latestVersion;
    if (!r.latestCommit.empty()) text += " (" + r.latestCommit.substr(0, 7) + ")";
    text += "\n\nDo you want to download and install the update?";
    return text;
}

void ShowUpdateCheckResult(const UpdateCheckResult& result, bool silent) {
    WindowHost* host = Host();
    if (host == nullptr) return;
    if (!result.error.empty()) {
        if (!silent) host->MessageBox(result.error, "Check for Updates", MB_OK | MB_ICONERROR);
        return;
    }
    if (result.updateAvailable) {
        Speak("Update available. " + result.latestVersion, true);
        if (host->MessageBox(UpdateAvailableText(result), "Update Available", MB_YESNO | MB_ICONQUESTION) == IDYES)
            StartUpdateDownload(result);
        return;
    }
    if (silent) return;
    Speak(kNoUpdatesText, true);
    host->MessageBox(kNoUpdatesText, "Check for Updates", MB_OK | MB_ICONINFORMATION);
}

}  // namespace tl::update
