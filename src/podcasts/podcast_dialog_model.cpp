/*
 * Drives the podcast dialog. The view calls the model for user actions; the model reads the
 * database, runs network and secret-store work on worker threads through RunInBackground, and
 * sends list lines and speech back to the view. Loading, searching and previewing each have a
 * cancel flag and a busy flag, and a new request cancels the pending one of its kind. Adding by
 * URL and importing outlive the dialog: their completions check the shared alive flag before
 * touching this model and reach the dialog open at that time through LiveModel. Logins are split
 * from feed URLs and kept in the protected credential store, never in the database.
 */
#include "podcasts/podcast_dialog_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/speech_queue.h"
#include "audio/engine/loading.h"
#include "net/background.h"
#include "net/text_scan.h"
#include "platform/http/http_client.h"
#include "playlist/playlist.h"
#include "podcasts/download_commands.h"
#include "podcasts/episode_date.h"
#include "podcasts/feed_credentials.h"
#include "text/outside_text.h"

namespace tl {

namespace {

// Name given to a subscription whose feed yields no usable title.
constexpr char kUnknownPodcast[] = "Unknown Podcast";

// Names shown in lists and stored in the database: one line of text.
std::string NameLine(const std::string& text) { return text::OneLine(text, 300); }

// Trims only spaces and tabs at both ends. An all-blank string gives an empty one.
std::string TrimBlanks(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Result carried from a worker back to its completion on the GUI thread.
struct FeedLoad {
    bool ok = false;
    std::string title;
    std::vector<PodcastEpisode> episodes;
    FetchReport report;
    FeedLogin login;        // what the feed was fetched with
    bool loginKept = true;  // AddByUrl: the login went into the protected store
};

FeedLoad FetchFeed(const std::string& url, const FeedLogin& login) {
    FeedLoad load;
    load.login = login;
    // LoadFeed fills the title and episodes, and fills the report that failure messages are built
    // from.
    load.ok = LoadFeed(url, load.title, load.episodes, login.userName, login.password, &load.report);
    return load;
}

// A feed URL as stored: without user information. A login that came with
// it is kept protected on a worker.
std::string StoredFeedUrl(const std::string& url) {
    // The clean URL is returned at once, while the login is stored on a worker. A failed store is
    // ignored, so the subscription is still added.
    FeedLogin login;
    const std::string clean = SplitUrlLogin(url, login);
    if (!login.Empty()) RunInBackground([clean, login] {
        (void)StoreFeedLogin(clean, login);
        return std::function<void()>();
    });
    return clean;
}

// The open dialog's model, if any: work that outlives a closed dialog (an
// import, a feed being added) shows its result there when one is open.
PodcastDialogModel*& LiveModel() {
    // Set by the constructor. The destructor clears it only while it still points to that model,
    // so an older model's death cannot unregister a newer dialog.
    static PodcastDialogModel* model = nullptr;  // GUI thread only
    return model;
}

// What a failed feed load says: the cause when it is one a listener can
// act on, else `generic`.
std::string FailureSpeech(const FetchReport& report, const std::string& generic) {
    // An empty cause from FeedFailureText falls back to the caller's generic text.
    const std::string cause = FeedFailureText(report);
    return cause.empty() ? generic : cause;
}

}  // namespace

// Cuts each field to its character limit and trims blanks from the URL, in place, so the caller
// goes on with the cleaned values. Returns the message to show, or empty when the fields are
// acceptable.
std::string AddPodcastOk(AddPodcastFields& fields) {
    fields.url = TrimBlanks(text::CutChars(fields.url, kFeedUrlChars));
    fields.userName = text::CutChars(fields.userName, kCredentialChars);
    fields.password = text::CutChars(fields.password, kCredentialChars);
    if (fields.url.empty()) return "Please enter a feed URL.";
    return {};
}

PodcastDialogModel::PodcastDialogModel(PodcastDialogView& view, std::string searchBase)
    : view_(view), searchBase_(std::move(searchBase)) {
    LiveModel() = this;
}

PodcastDialogModel::~PodcastDialogModel() {
    if (LiveModel() == this) LiveModel() = nullptr;
    *alive_ = false;
    // Adding a feed and importing a file go on without the dialog and
    // announce their result; what only fills this dialog stops here.
    for (const http::CancelFlag* f : {&loadCancel_, &searchCancel_, &previewCancel_}) f->Cancel();
}

void PodcastDialogModel::Open() {
    episodes_.clear();
    results_.clear();
    // Minus one means no subscription is open, so CurrentSubscriptionName gives an empty name.
    currentSubscriptionId_ = -1;
    ReloadSubscriptions(0);
    view_.ShowEpisodes({}, -1);
    view_.ShowDescription({});
    view_.ShowResults({}, false);
}

void PodcastDialogModel::ReloadSubscriptions(int select) {
    // Rows an older version stored with "user:password@" in the URL: the
    // login moves into the protected store, the URL is cleaned.
    if (!migrated_) {
        // Runs once per model, on the first reload.
        migrated_ = true;
        (void)MoveUrlLoginsOutOfDatabase();
    }
    subscriptions_ = ListPodcasts();
    std::vector<std::string> lines;
    lines.reserve(subscriptions_.size());
    for (const PodcastSubscription& s : subscriptions_) lines.push_back(NameLine(s.name));
    const int count = static_cast<int>(subscriptions_.size());
    // The selection is clamped. For example, deleting row 2 of 3 and reloading with 2 selects row
    // 1. An empty list selects -1.
    view_.ShowSubscriptions(lines, count == 0 ? -1 : std::clamp(select, 0, count - 1));
}

void PodcastDialogModel::UpdateBusy() { view_.SetBusy(Busy()); }

// Looks up by id rather than by index, so a reorder or reload does not change whose name is used.
std::string PodcastDialogModel::CurrentSubscriptionName() const {
    for (const PodcastSubscription& s : subscriptions_)
        if (s.id == currentSubscriptionId_) return s.name;
    return {};
}

// Builds "title (no audio) (date) - description", with each part present only when it applies,
// then folds it into one line.
std::string PodcastDialogModel::EpisodeLine(const PodcastEpisode& e) {
    std::string line = NameLine(e.title);
    if (!HasAudio(e)) line += " (no audio)";
    const std::string date = EpisodeDateText(e.pubDate);
    if (!date.empty()) line += " (" + date + ")";
    const std::string description = StripTagsForList(e.description);
    if (!description.empty()) line += " - " + description;
    return text::OneLine(line);
}

void PodcastDialogModel::OpenSubscription(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size())) return;
    currentSubscriptionId_ = subscriptions_[index].id;
    LoadEpisodes(subscriptions_[index].feedUrl);
    view_.FocusEpisodes();
}

void PodcastDialogModel::Refresh(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size())) return;
    currentSubscriptionId_ = subscriptions_[index].id;
    LoadEpisodes(subscriptions_[index].feedUrl);
    (void)TouchPodcast(currentSubscriptionId_);
}

void PodcastDialogModel::LoadEpisodes(const std::string& feedUrl) {
    episodes_.clear();
    view_.ShowEpisodes({}, -1);
    view_.ShowDescription({});
    Speak("Loading episodes", true);
    loadCancel_.Cancel();  // a newer load replaces a pending one
    loadCancel_ = http::CancelFlag();
    loading_ = true;
    UpdateBusy();
    currentFeedUrl_ = feedUrl;
    // Cleared until the new load finishes, so a download started meanwhile does not send the
    // previous feed's login.
    currentLogin_ = {};
    RunInBackground<FeedLoad>(
        // The feed's kept login (if any) goes with every request of it.
        [feedUrl] { return FetchFeed(feedUrl, LoadFeedLogin(feedUrl)); },
        [this, feedUrl](FeedLoad load) {
            loading_ = false;
            UpdateBusy();
            // Remembers the login this feed was fetched with, so downloads from it send the same
            // one.
            currentLogin_ = load.login;
            if (!load.ok) {
                Speak(FailureSpeech(load.report, "Failed to load episodes"), true);
                view_.ShowReport("Podcast Load Failed", FormatFetchReport(feedUrl, load.report));
                return;
            }
            episodes_ = std::move(load.episodes);
            std::vector<std::string> lines;
            lines.reserve(episodes_.size());
            for (const PodcastEpisode& e : episodes_) lines.push_back(EpisodeLine(e));
            view_.ShowEpisodes(lines, 0);
            SelectEpisode(0);
            std::string said = std::to_string(episodes_.size()) + " episodes";
            // A body cut at the transfer cap still loads. The listener is only told that just the
            // first part was read.
            if (load.report.errorCode == uint32_t(http::kBodyTooLarge))
                said += ", feed too large, only the first part was read";
            Speak(said, true);
        },
        loadCancel_);
}

void PodcastDialogModel::Unsubscribe(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size())) return;
    const PodcastSubscription s = subscriptions_[index];
    if (!view_.AskYesNo("Unsubscribe from \"" + NameLine(s.name) + "\"?", "Unsubscribe")) return;
    if (!DeletePodcast(s.id)) {
        Speak(DbWriteFailedText("remove the subscription"), true);
        return;
    }
    // The kept login is forgotten only after the row is deleted, and on a worker, because the
    // store may block.
    RunInBackground([url = s.feedUrl] {
        ForgetFeedLogin(url);
        return std::function<void()>();
    });
    // Reloading with the same index selects the row that moved into its place, or the new last
    // row.
    ReloadSubscriptions(index);
    Speak("Unsubscribed", true);
}

void PodcastDialogModel::MoveSubscription(int index, int delta) {
    const int count = static_cast<int>(subscriptions_.size());
    const int target = index + delta;
    if (index < 0 || index >= count || target < 0 || target >= count) return;
    // Swaps first and saves; on failure it swaps back so memory matches the database.
    std::swap(subscriptions_[index], subscriptions_[target]);
    if (!SavePodcastOrder(subscriptions_)) {
        std::swap(subscriptions_[index], subscriptions_[target]);  // the list stays as saved
        Speak(DbWriteFailedText("save the order"), true);
        return;
    }
    ReloadSubscriptions(target);
    // Neighbours are named from the reloaded list, so the speech follows the saved order.
    const std::string name = NameLine(subscriptions_[target].name);
    if (target == 0)
        Speak(name + " moved above " + NameLine(subscriptions_[1].name), true);
    else if (target == count - 1)
        Speak(name + " moved below " + NameLine(subscriptions_[target - 1].name), true);
    else
        Speak(name + " moved between " + NameLine(subscriptions_[target - 1].name) + " and " +
                  NameLine(subscriptions_[target + 1].name),
              true);
}

void PodcastDialogModel::Export() {
    if (subscriptions_.empty()) {
        Speak("No subscriptions to export", true);
        return;
    }
    FileDialogRequest request;
    request.title = "Export OPML";
    request.filters = {{"OPML Files (*.opml)", "*.opml"}, {"All Files (*.*)", "*.*"}};
    request.defaultName = "podcasts.opml";
    request.defaultExt = "opml";
    const std::string path = view_.SaveFileDialog(request);
    if (path.empty()) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(subscriptions_.size());
    // Names and URLs go out exactly as stored, in the current display order.
    for (const PodcastSubscription& s : subscriptions_) pairs.emplace_back(s.name, s.feedUrl);
    if (!WriteOpmlFile(path, pairs)) {
        Speak("Failed to create file", true);
        return;
    }
    Speak("Exported " + std::to_string(subscriptions_.size()) + " subscriptions", true);
}

void PodcastDialogModel::SelectEpisode(int index) {
    if (index < 0 || index >= static_cast<int>(episodes_.size())) {
        view_.ShowDescription({});
        return;
    }
    std::string text = HtmlToPlainText(episodes_[index].description);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    view_.ShowDescription(text);
}

void PodcastDialogModel::PlayEpisode(int index) {
    if (index < 0 || index >= static_cast<int>(episodes_.size())) return;
    if (!HasAudio(episodes_[index])) {
        Speak("No audio URL for this episode", true);
        return;
    }
    PlayEpisodeUrl(episodes_[index].audioUrl, episodes_[index].title);
}

void PodcastDialogModel::Download(int index) {
    // Passes the open feed's URL and login, so the download requests authenticate like the feed
    // load did.
    DownloadSelectedEpisode(episodes_, index, CurrentSubscriptionName(), currentFeedUrl_, currentLogin_);
}

void PodcastDialogModel::DownloadAll() {
    DownloadAllEpisodes(episodes_, CurrentSubscriptionName(), currentFeedUrl_, currentLogin_);
}

void PodcastDialogModel::Search(const std::string& text) {
    // The query is cut to the search limit, and a query left empty starts nothing.
    const std::string query = text::CutChars(text, kSearchChars);
    if (query.empty()) return;
    Speak("Searching", true);
    results_.clear();
    view_.ShowResults({}, false);
    searchCancel_.Cancel();
    searchCancel_ = http::CancelFlag();
    searching_ = true;
    UpdateBusy();
    RunInBackground<std::vector<ItunesPodcast>>(
        [base = searchBase_, query] {
            std::vector<ItunesPodcast> results;
            // The return value is not needed; an empty vector already means no results.
            SearchItunesPodcasts(base, query, results);
            return results;
        },
        [this](std::vector<ItunesPodcast> results) {
            searching_ = false;
            UpdateBusy();
            results_ = std::move(results);
            if (results_.empty()) {
                Speak("No results", true);
                return;
            }
            std::vector<std::string> lines;
            lines.reserve(results_.size());
            for (const ItunesPodcast& r : results_) {
                std::string line = NameLine(r.name);
                if (!r.artist.empty()) line += " - " + NameLine(r.artist);
                lines.push_back(std::move(line));
            }
            view_.ShowResults(lines, true);
            Speak(std::to_string(results_.size()) + " results", true);
        },
        searchCancel_);
}

void PodcastDialogModel::Preview(int index) {
    if (index < 0 || index >= static_cast<int>(results_.size())) return;
    Speak("Loading preview", true);
    previewCancel_.Cancel();
    previewCancel_ = http::CancelFlag();
    previewing_ = true;
    UpdateBusy();
    RunInBackground<FeedLoad>(
        [url = results_[index].feedUrl] { return FetchFeed(url, {}); },
        [this](FeedLoad load) {
            previewing_ = false;
            UpdateBusy();
            // Plays the first episode that has audio, not necessarily the first episode.
            const auto first = std::find_if(load.episodes.begin(), load.episodes.end(), HasAudio);
            if (!load.ok || first == load.episodes.end()) {
                Speak(FailureSpeech(load.report, "No episodes found"), true);
                return;
            }
            PlayEpisodeUrl(first->audioUrl, first->title);
        },
        previewCancel_);
}

void PodcastDialogModel::Subscribe(int index) {
    if (index < 0 || index >= static_cast<int>(results_.size())) {
        Speak("Select a podcast first", true);
        return;
    }
    const ItunesPodcast& r = results_[index];
    // A result below 1 means nothing was added. A busy database gets its own message.
    if (AddPodcast(NameLine(r.name), StoredFeedUrl(r.feedUrl), "") < 1) {
        Speak(LastDbFailure() == DbFailure::Busy ? DbWriteFailedText("save the subscription")
                                                 : std::string("Already subscribed or failed"),
              true);
        return;
    }
    // An index one past the end is clamped to the last row by ReloadSubscriptions.
    ReloadSubscriptions(static_cast<int>(subscriptions_.size()));
    Speak("Subscribed", true);
}

void PodcastDialogModel::AddByUrl() {
    AddPodcastFields fields;
    if (!view_.RunAddPodcastDialog(fields)) return;
    if (!AddPodcastOk(fields).empty()) return;
    Speak("Fetching feed", true);
    addCancel_ = http::CancelFlag();  // kept running when the dialog closes
    adding_ = true;
    UpdateBusy();
    // A login written into the URL counts as typed into the fields; the
    // fields win when both are given. The URL is stored without it.
    FeedLogin login{fields.userName, fields.password};
    FeedLogin inUrl;
    const std::string url = SplitUrlLogin(fields.url, inUrl);
    if (login.Empty()) login = inUrl;
    RunInBackground<FeedLoad>(
        [url, login] {
            FeedLoad load = FetchFeed(url, login);
            // Kept (protected) for every later request of this feed.
            if (load.ok && !login.Empty()) load.loginKept = StoreFeedLogin(url, login);
            return load;
        },
        [this, alive = alive_, url](FeedLoad load) {
            // The dialog may have closed meanwhile, so this model's state is touched only while
            // the alive flag holds.
            if (*alive) {
                adding_ = false;
                UpdateBusy();
            }
            if (!load.ok) {
                Speak(FailureSpeech(load.report, "Failed to fetch feed"), true);
                if (*alive) view_.ShowReport("Podcast Fetch Failed", FormatFetchReport(url, load.report));
                return;
            }
            std::string title = NameLine(load.title);
            if (title.empty()) title = kUnknownPodcast;
            // The subscription is added even when the dialog has closed.
            if (AddPodcast(title, url, "") < 1) {
                Speak(LastDbFailure() == DbFailure::Busy ? DbWriteFailedText("save the subscription")
                                                         : std::string("Already subscribed or failed"),
                      true);
                return;
            }
            // Reloads whichever dialog is open now, which may be a different model from this one.
            if (PodcastDialogModel* live = LiveModel()) live->ReloadSubscriptions(static_cast<int>(live->subscriptions_.size()));
            // When the dialog has closed, the title is spoken so the listener knows which feed was
            // added.
            std::string said = *alive ? std::string("Podcast added") : "Podcast added: " + title;
            if (!load.loginKept) said += ". The password could not be kept safely; enter it again next time";
            Speak(said, true);
        },
        addCancel_);
}

void PodcastDialogModel::Import() {
    FileDialogRequest request;
    request.title = "Import OPML";
    request.filters = {{"OPML Files (*.opml;*.xml)", "*.opml;*.xml"}, {"All Files (*.*)", "*.*"}};
    const std::vector<std::string> paths = view_.OpenFileDialog(request);
    if (paths.empty()) return;
    Speak("Importing feeds", true);
    importCancel_ = http::CancelFlag();  // kept running when the dialog closes
    importing_ = true;
    UpdateBusy();
    // anyInFile separates a file with no feeds from one whose feeds were all skipped.
    struct Imported {
        bool anyInFile = false;
        std::vector<OpmlFeed> feeds;
    };
    // The file is read and parsed on the worker too (it may be large), and
    // feeds without a title in the file are fetched once to learn it.
    RunInBackground<Imported>(
        [path = paths.front()] {
            Imported result;
            result.feeds = ReadOpmlFile(path);
            result.anyInFile = !result.feeds.empty();
            for (OpmlFeed& f : result.feeds) {
                // Once the import is cancelled, the remaining feeds are left as read.
                if (const http::CancelFlag* c = CurrentCancel(); c && c->Cancelled()) break;
                FeedLogin login;
                f.feedUrl = SplitUrlLogin(f.feedUrl, login);
                // Logins written in the file's URLs go to the protected store, and a failed store
                // is ignored.
                if (!login.Empty()) (void)StoreFeedLogin(f.feedUrl, login);
                if (!f.title.empty()) continue;
                std::vector<PodcastEpisode> episodes;
                // Only an untitled feed is fetched, once, using the login from its own URL.
                LoadFeed(f.feedUrl, f.title, episodes, login.userName, login.password, nullptr);
            }
            return result;
        },
        [this, alive = alive_](Imported result) {
            if (*alive) {
                importing_ = false;
                UpdateBusy();
            }
            if (!result.anyInFile) {
                Speak("No feeds found in file", true);
                return;
            }
            int imported = 0, skipped = 0;
            for (const OpmlFeed& f : result.feeds) {
                std::string title = NameLine(f.title);
                if (title.empty()) title = kUnknownPodcast;
                // Each feed that AddPodcast rejects counts as skipped.
                if (AddPodcast(title, f.feedUrl, "") >= 1) ++imported;
                else ++skipped;
            }
            if (PodcastDialogModel* live = LiveModel()) live->ReloadSubscriptions(0);
            if (skipped == 0)
                Speak("Imported " + std::to_string(imported) + " feeds", true);
            else
                Speak("Imported " + std::to_string(imported) + " feeds, " + std::to_string(skipped) + " skipped", true);
        },
        importCancel_);
}

void PlayEpisodeUrl(const std::string& url, const std::string& title) {
    Playlist& list = ThePlaylist();
    // Replaces the whole playlist with this one URL and plays it from the start.
    list.Clear();
    list.entries.push_back(url);
    // "Playing" once the audio starts; a failure is reported by the open.
    NameNextUrlOpen(NameLine(title), "Playing");
    PlayIndex(0, true);
}

void ShowPodcastDialog() {
    // Does nothing when there is no host window.
    if (WindowHost* host = Host()) host->ShowDialog(kPodcastDialogId);
}

}  // namespace tl
