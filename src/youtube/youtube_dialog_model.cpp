/*
 * The model behind the YouTube window. Go turns typed text into a playlist listing, a single video
 * play or a search. Each of these runs through RunInBackground: a worker lambda gets copies of the
 * config and inputs, and a finishing lambda updates results_, nextPageToken_, the busy flags and
 * speech, then calls Refill to push lines to the view. Two cancel flags keep search and listing
 * jobs apart from stream look-ups, so a new search cancels only the previous search and a new play
 * only the previous play. The free functions at the end build the config from the settings and
 * open the window, or warn when yt-dlp is missing.
 */
#include "youtube/youtube_dialog_model.h"

#include <memory>
#include <utility>

#include "core/host.h"
#include "core/speech_queue.h"
#include "audio/engine/loading.h"
#include "net/background.h"
#include "settings/settings.h"
#include "text/outside_text.h"

namespace tl {

namespace yt = youtube;

namespace {

// One finished search or listing page, handed from the worker to the GUI thread; ok is what the
// search function returned.
struct Page {
    bool ok = false;
    std::vector<yt::YouTubeResult> results;
    std::string nextPageToken;
};

// The outcome of one stream look-up; url matters only when ok is true.
struct Resolved {
    bool ok = false;
    std::string url;
    std::string errorLine;  // yt-dlp's last line of standard error
};

}  // namespace

YouTubeDialogModel::YouTubeDialogModel(YouTubeDialogView& view, yt::YouTubeConfig config)
    : view_(view), config_(std::move(config)) {}

// Cancelling both jobs here keeps either finishing step from running on a destroyed model, and
// ends a yt-dlp run still in progress.
YouTubeDialogModel::~YouTubeDialogModel() {
    searchCancel_.Cancel();
    resolveCancel_.Cancel();
}

// Running jobs are left alone here; a search finishing later still fills the list.
void YouTubeDialogModel::Open() {
    results_.clear();
    nextPageToken_.clear();
    Refill();
}

void YouTubeDialogModel::Refill(int selected, bool focus) {
    std::vector<std::string> lines;
    lines.reserve(results_.size());
    for (const yt::YouTubeResult& r : results_) lines.push_back(yt::ResultLine(r));
    // Clamps the selection to the last row: with 3 lines, selected 5 becomes 2; with no lines, any
    // selection, 0 included, becomes -1.
    if (selected >= static_cast<int>(lines.size())) selected = static_cast<int>(lines.size()) - 1;
    // Focus moves only when there is a row to land on.
    view_.ShowResults(lines, selected, focus && !lines.empty());
    // Load More is enabled exactly while a next page token is held.
    view_.EnableLoadMore(!nextPageToken_.empty());
}

void YouTubeDialogModel::UpdateBusy() { view_.SetBusy(Busy()); }

void YouTubeDialogModel::Go(const std::string& typed) {
    // Text longer than kYouTubeQueryChars (511) characters is cut; text that is empty after the
    // cut starts nothing and says nothing.
    const std::string text = text::CutChars(typed, kYouTubeQueryChars);
    if (text.empty()) return;
    // A new search replaces whatever search or listing is still running.
    searchCancel_.Cancel();
    // The new job gets a fresh flag rather than the cancelled one.
    searchCancel_ = http::CancelFlag();
    // Cleared here because a pasted video address starts no search, and Busy must not go on
    // reporting the cancelled one.
    searching_ = false;
    lastQuery_ = text;
    results_.clear();
    nextPageToken_.clear();
    playlistMode_ = false;
    Refill();

    yt::YouTubeUrlInfo info;
    // ClassifyYouTubeUrl is tried only on text that looks like a site address; any other text is a
    // query.
    if (yt::LooksLikeYouTubeUrl(text) && yt::ClassifyYouTubeUrl(text, info)) {
        if (info.isPlaylist) {
            playlistMode_ = true;
            playlistId_ = info.id;
            searching_ = true;
            UpdateBusy();
            RunInBackground<Page>(
                [config = config_, id = info.id] {
                    Page p;
                    p.ok = yt::ListYouTubePlaylist(config, id, p.results, p.nextPageToken);
                    return p;
                },
                [this](Page p) {
                    searching_ = false;
                    results_ = std::move(p.results);
                    Refill(0, true);
                    UpdateBusy();
                    Speak("Playlist loaded", true);
                },
                searchCancel_);
            return;
        }
        if (!info.isChannel) {
            Speak("Loading video", true);
            // A pasted video plays with an empty title.
            Resolve(info.id, {});
            return;
        }
        // A channel address: searched for as typed.
    }

    Speak("Searching", true);
    searching_ = true;
    UpdateBusy();
    RunInBackground<Page>(
        [config = config_, text] {
            Page p;
            // An empty page token asks for the first page.
            p.ok = yt::YouTubeSearch(config, text, p.results, p.nextPageToken, "");
            return p;
        },
        [this](Page p) {
            searching_ = false;
            if (p.ok) {
                results_ = std::move(p.results);
                nextPageToken_ = std::move(p.nextPageToken);
                Refill(0, true);  // as the other dialogs: on to the results
                // For example, 20 results are spoken as "20 results".
                Speak(std::to_string(results_.size()) + " results", true);
            } else {
                // The previous results and page token were already cleared before the search
                // started, so the list stays empty.
                Speak("No results or search failed", true);
            }
            UpdateBusy();
        },
        searchCancel_);
}

void YouTubeDialogModel::LoadMore() {
    // Returns when there is no further page or a search is still running, so repeated presses
    // cannot fetch the same page twice.
    if (nextPageToken_.empty() || searching_) return;
    Speak("Loading more", true);
    searchCancel_ = http::CancelFlag();
    searching_ = true;
    UpdateBusy();
    RunInBackground<Page>(
        [config = config_, query = lastQuery_, token = nextPageToken_] {
            Page p;
            p.ok = yt::YouTubeSearch(config, query, p.results, p.nextPageToken, token);
            return p;
        },
        [this](Page p) {
            searching_ = false;
            // Taken even from a failed page; an empty token disables Load More at the Refill
            // below.
            nextPageToken_ = std::move(p.nextPageToken);
            const size_t added = p.results.size();
            // With 20 old rows and 20 new ones, row 20 (the first new one) is selected; when none
            // come, row 19 is selected and "0 more loaded" is spoken.
            const int firstNew = static_cast<int>(results_.size());
            for (yt::YouTubeResult& r : p.results) results_.push_back(std::move(r));
            // The selection goes to the first new row (the last old one when
            // nothing came), so reading goes on where the new page starts.
            Refill(added > 0 ? firstNew : firstNew - 1, true);
            UpdateBusy();
            Speak(std::to_string(added) + " more loaded", true);
        },
        searchCancel_);
}

void YouTubeDialogModel::PlayResult(int index) {
    // A -1 from an empty selection, or any row out of range, does nothing.
    if (index < 0 || index >= static_cast<int>(results_.size())) return;
    Speak("Loading", true);
    Resolve(results_[index].videoId, results_[index].title);
}

void YouTubeDialogModel::Resolve(const std::string& videoId, const std::string& title) {
    // Only the latest choice plays.
    resolveCancel_.Cancel();
    // As in Go, the new look-up gets a fresh flag.
    resolveCancel_ = http::CancelFlag();
    resolving_ = true;
    UpdateBusy();
    RunInBackground<Resolved>(
        [config = config_, videoId] {
            Resolved r;
            r.ok = yt::ResolveAudioUrl(config, videoId, r.url, &r.errorLine);
            return r;
        },
        [this, title](Resolved r) {
            resolving_ = false;
            // Busy is updated before any speech or open, so the view stops showing the look-up as
            // running.
            UpdateBusy();
            if (!r.ok) {
                // yt-dlp's last line of standard error is added when there is one.
                Speak(r.errorLine.empty() ? std::string("Failed to get stream URL")
                                          : "Failed to get stream URL. " + r.errorLine,
                      true);
                return;
            }
            // "Playing" once the audio starts; a stream that will not open
            // (an expired address) is reported by the open itself.
            NameNextUrlOpen(title, "Playing");
            OpenUrl(r.url);
        },
        resolveCancel_);
}

yt::YouTubeConfig YouTubeConfigFromSettings() {
    // Copied into a config, so worker jobs never read the settings themselves.
    const AppSettings& s = TheSettings();
    return yt::DefaultConfig(s.ytdlpPath, s.apiKey);
}

std::string YtDlpMissingText() {
    return "yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab.\n\n"
           "yt-dlp comes in the yt-dlp package (for example: sudo apt install yt-dlp); its path is then "
           "/usr/bin/yt-dlp.";
}

void ShowYouTubeDialog() {
    WindowHost* host = Host();
    // Without a window host, nothing is shown.
    if (!host) return;
    // An open window is brought forward without checking yt-dlp; otherwise the check runs on
    // freshly read settings.
    if (host->DialogExists(kYouTubeDialogId) || yt::IsYtDlpAvailable(YouTubeConfigFromSettings())) {
        host->ShowDialog(kYouTubeDialogId);
        return;
    }
    host->MessageBox(YtDlpMissingText(), kYouTubeDialogTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace tl
