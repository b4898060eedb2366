/*
 * Turns a podcast episode into a file in the downloads folder and queues it on the shared
 * EpisodeDownloader, speaking the outcome. Titles become file names through SanitizeFileName and
 * extensions come from the audio URL, with ".mp3" as the default. Before queuing, a name that is
 * already on disk or already pending for another download gets a numbered form. Feed login data is
 * passed on only when the audio has the same origin as the feed.
 */
#include "podcasts/download_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/speech_queue.h"
#include "podcasts/episode_downloader.h"
#include "settings/settings.h"
#include "text/outside_text.h"

namespace tl {

namespace {

bool IsReservedDeviceName(const std::string& name) {
    static const std::array<const char*, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    // Only the part before the first dot counts, with trailing spaces dropped: "con .txt" gives
    // "CON", which Windows reserves for a device, so the name becomes "_con .txt".
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char* r : kPlain)
        if (stem == r) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

void TrimEnds(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && (s[lead] == ' ' || s[lead] == '.')) ++lead;
    s.erase(0, lead);
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat makes a dangling symbolic link count as existing, so it is never written through.
    return ::lstat(path.c_str(), &st) == 0;
}

// The target folder with a trailing "/", created and writable; "" after
// speaking why not.
std::string TargetFolder(const std::string& subscriptionName) {
    const AppSettings& s = TheSettings();
    if (s.downloadsPath.empty()) {
        Speak("Please set a downloads folder in Options", true);
        return {};
    }
    std::string folder = s.downloadsPath;
    // downloadsPath was checked as non-empty just above, so back() is safe here.
    if (folder.back() != '/') folder += '/';
    if (s.organizeByFeed && !subscriptionName.empty()) {
        const std::string sub = SanitizeFileName(subscriptionName);
        if (!sub.empty()) folder += sub + "/";
    }
    std::error_code ec;
    // Errors are ignored here because the access check that follows decides whether the folder can
    // be used.
    std::filesystem::create_directories(folder, ec);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        Speak("Cannot write to the downloads folder " + text::OneLine(s.downloadsPath), true);
        return {};
    }
    return folder;
}

std::string NameFor(const PodcastEpisode& e) {
    std::string name = SanitizeFileName(e.title);
    return name.empty() ? std::string("episode") : name;
}

}  // namespace

std::string SanitizeFileName(const std::string& text) {
    // Replaces path separators, characters that Windows forbids and control bytes with "_", then
    // trims spaces and dots from both ends.
    std::string out = text::OneLine(text);  // valid UTF-8, control characters gone
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    TrimEnds(out);
    if (out.size() > kMaxNameBytes) {
        size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        // A second trim is needed because the cut can leave a space or dot at the new end.
        TrimEnds(out);
    }
    if (!out.empty() && IsReservedDeviceName(out)) out.insert(0, "_");
    return out;
}

std::string ExtensionFromUrl(const std::string& url) {
    const std::string base = url.substr(0, url.find_first_of("?#"));
    const size_t dot = base.find_last_of('.');
    const size_t slash = base.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ".mp3";
    const std::string ext = base.substr(dot);
    // The extension must be 1 to 8 alphanumerics after its dot, so a value that is not a plain
    // file type falls back to ".mp3".
    if (ext.size() < 2 || ext.size() > 9) return ".mp3";
    for (size_t i = 1; i < ext.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return ".mp3";
    return ext;
}

void DownloadSelectedEpisode(const std::vector<PodcastEpisode>& episodes, int selected,
                             const std::string& subscriptionName, const std::string& feedUrl,
                             const FeedLogin& login) {
    if (selected < 0 || selected >= static_cast<int>(episodes.size())) {
        Speak("No episode selected", true);
        return;
    }
    const PodcastEpisode& e = episodes[selected];
    if (TheSettings().downloadsPath.empty()) {
        Speak("Please set a downloads folder in Options", true);
        return;
    }
    if (!HasAudio(e)) {
        Speak("No audio URL for this episode", true);
        return;
    }
    const std::string folder = TargetFolder(subscriptionName);
    if (folder.empty()) return;
    const std::string name = NameFor(e);
    const std::string ext = ExtensionFromUrl(e.audioUrl);
    std::string path = folder + name + ext;
    // A finished file of that name stops the download instead of renaming the new one.
    if (Exists(path)) {
        Speak("File already exists", true);
        return;
    }
    // Another episode of the same name still downloading keeps its name.
    EpisodeDownloader& downloader = EpisodeDownloader::Instance();
    // An "(n)" name that already exists is passed over, and n goes on until a free one is found or
    // 1000 is reached.
    for (int n = 2; downloader.PathPending(path) && n < 1000; ++n) {
        const std::string numbered = folder + name + " (" + std::to_string(n) + ")" + ext;
        if (!Exists(numbered)) path = numbered;
    }
    // Credentials are sent only to the feed's own origin, never to an audio host elsewhere.
    const bool withLogin = !login.Empty() && SameOrigin(e.audioUrl, feedUrl);
    downloader.Enqueue(e.audioUrl, path, e.title, withLogin ? login.userName : std::string(),
                       withLogin ? login.password : std::string());
    Speak("Downloading", true);
}

void DownloadAllEpisodes(const std::vector<PodcastEpisode>& episodes, const std::string& subscriptionName,
                         const std::string& feedUrl, const FeedLogin& login) {
    if (episodes.empty()) {
        Speak("No episodes loaded", true);
        return;
    }
    const std::string folder = TargetFolder(subscriptionName);
    if (folder.empty()) return;
    EpisodeDownloader& downloader = EpisodeDownloader::Instance();
    std::set<std::string> taken;  // file names of this batch
    std::set<std::string> urls;   // audio of this batch: one file each
    std::vector<DownloadJob> jobs;
    int skipped = 0;
    int shared = 0;
    for (const PodcastEpisode& e : episodes) {
        if (!HasAudio(e)) {
            ++skipped;
            continue;
        }
        // Dedupes by URL before naming, so repeated audio takes no name and is counted as shared,
        // not skipped.
        if (!urls.insert(e.audioUrl).second) {
            ++shared;  // the same audio as an earlier episode: one download serves both
            continue;
        }
        const std::string name = NameFor(e);
        const std::string ext = ExtensionFromUrl(e.audioUrl);
        std::string file = name + ext;
        // Only the unnumbered name skips the episode; numbered names found on disk are stepped
        // over by the loop below instead.
        if (Exists(folder + file)) {
            ++skipped;
            continue;
        }
        // Later episodes of the same title get numbered names; a name a
        // running download of another press writes to counts as taken too.
        for (int n = 2;
             (taken.count(file) || downloader.PathPending(folder + file) || (n > 2 && Exists(folder + file))) &&
             n < 100000;
             ++n)
            file = name + " (" + std::to_string(n) + ")" + ext;
        // Two episodes titled "News" give "News.mp3" and then "News (2).mp3", because the first
        // name is in taken by then.
        taken.insert(file);
        const bool withLogin = !login.Empty() && SameOrigin(e.audioUrl, feedUrl);
        jobs.push_back({0, e.audioUrl, folder + file, e.title, withLogin ? login.userName : std::string(),
                        withLogin ? login.password : std::string()});
    }
    // The downloader refuses what it already has queued or running.
    const int count = jobs.empty() ? 0 : downloader.EnqueueBatch(jobs);
    // Jobs the downloader refused were already queued or running, so they are reported as already
    // downloading.
    const int pending = static_cast<int>(jobs.size()) - count;
    if (count == 0) {
        Speak(pending > 0 ? "No episodes to download, " + std::to_string(pending) + " already downloading"
                          : std::string("No episodes to download"),
              true);
        return;
    }
    std::string said = "Downloading " + std::to_string(count) + (count == 1 ? " episode" : " episodes");
    if (skipped > 0) said += ", " + std::to_string(skipped) + " skipped";
    if (shared > 0)
        said += ", " + std::to_string(shared) + (shared == 1 ? " shares" : " share") + " the audio of another episode";
    if (pending > 0) said += ", " + std::to_string(pending) + " already downloading";
    Speak(said, true);
}

}  // namespace tl
