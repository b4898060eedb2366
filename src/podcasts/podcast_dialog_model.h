#pragma once
// The "Podcasts" dialog (950) without a toolkit: subscriptions (load
// episodes, refresh, unsubscribe, reorder, export), episodes (play,
// description, download one or all) and the iTunes search (search,
// preview, subscribe, add by URL, import). The wx dialog implements
// PodcastDialogView, shows what the model gives it and forwards keys and
// buttons. Every outcome is spoken.
//
// Network work (feeds, searches, reading an OPML file) runs in background
// jobs, so the dialog stays responsive; a new request of a kind replaces a
// pending one. Destroying the model cancels what only fills the dialog
// (episode lists, searches, previews); adding a feed and importing a file
// finish without it and announce their result. Downloads belong to the
// EpisodeDownloader and outlive the dialog.
//
// GUI thread only.

#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "db/database.h"
#include "platform/http/http_client.h"
#include "podcasts/feed.h"
#include "podcasts/feed_credentials.h"
#include "podcasts/itunes_search.h"
#include "podcasts/opml.h"

namespace tl {

inline constexpr int kPodcastDialogId = 950;
inline constexpr int kPodcastTabsId = 951;
inline constexpr int kPodcastSubscriptionsId = 952;
inline constexpr int kPodcastEpisodesId = 953;
inline constexpr int kPodcastDescriptionId = 955;
inline constexpr int kPodcastRefreshId = 956;
inline constexpr int kPodcastSearchEditId = 960;
inline constexpr int kPodcastSearchButtonId = 961;
inline constexpr int kPodcastResultsId = 962;
inline constexpr int kPodcastSubscribeId = 963;
inline constexpr int kPodcastAddUrlId = 964;
inline constexpr int kPodcastDownloadId = 975;
inline constexpr int kPodcastImportId = 976;
inline constexpr int kPodcastDownloadAllId = 977;
inline constexpr int kPodcastExportId = 978;
inline constexpr int kAddPodcastDialogId = 970;
inline constexpr int kAddPodcastUrlId = 972;
inline constexpr int kAddPodcastUserId = 973;
inline constexpr int kAddPodcastPasswordId = 974;
inline constexpr char kPodcastDialogTitle[] = "Podcasts";
inline constexpr char kAddPodcastTitle[] = "Add Podcast";
inline constexpr char kSubscriptionsLegend[] = "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close";
inline constexpr char kSearchLegend[] = "Enter = preview, Escape = close";
inline constexpr char kFeedUrlHint[] = "(RSS feed URL, e.g., https://feeds.example.com/show.xml)";
inline constexpr char kCredentialsHint[] = "(Leave blank if feed doesn't require authentication)";
// Longest texts read from the fields, in characters.
inline constexpr size_t kSearchChars = 255;
inline constexpr size_t kFeedUrlChars = 511;
inline constexpr size_t kCredentialChars = 127;

// What the "Add Podcast" dialog gave on OK.
struct AddPodcastFields {
    std::string url;
    std::string userName;
    std::string password;
};

class PodcastDialogView {
public:
    virtual ~PodcastDialogView() = default;
    // Replace a list box; select `selected` (-1: none).
    virtual void ShowSubscriptions(const std::vector<std::string>& lines, int selected) = 0;
    virtual void ShowEpisodes(const std::vector<std::string>& lines, int selected) = 0;
    // The description box: new text, caret at the start, nothing selected.
    virtual void ShowDescription(const std::string& text) = 0;
    // With lines, selects the first and, with `focus`, focuses the list.
    virtual void ShowResults(const std::vector<std::string>& lines, bool focus) = 0;
    virtual void FocusEpisodes() = 0;
    virtual void SetBusy(bool busy) = 0;
    // Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The read-only failure window with the report, owned by the dialog.
    virtual void ShowReport(const std::string& caption, const std::string& text) = 0;
    // Runs "Add Podcast" until it closes: true with the fields on OK (the
    // model's AddPodcastOk decided the fields may close it).
    virtual bool RunAddPodcastDialog(AddPodcastFields& fields) = 0;
    virtual std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
    virtual std::string SaveFileDialog(const FileDialogRequest& request) = 0;
};

// OK in "Add Podcast": the message of the warning box ("Please enter a
// feed URL.") or "" when the dialog may close. Trims the URL in place.
std::string AddPodcastOk(AddPodcastFields& fields);

class PodcastDialogModel {
public:
    PodcastDialogModel(PodcastDialogView& view, std::string searchBase);
    ~PodcastDialogModel();
    PodcastDialogModel(const PodcastDialogModel&) = delete;
    PodcastDialogModel& operator=(const PodcastDialogModel&) = delete;

    // Opening: subscriptions loaded, episodes and results empty.
    void Open();

    // ---- Subscriptions tab; `index` is the list box selection (-1: none) ----
    void OpenSubscription(int index);             // Enter, double-click
    void Refresh(int index);                      // "&Refresh", F5
    void Unsubscribe(int index);                  // Delete
    void MoveSubscription(int index, int delta);  // Ctrl+Up -1, Ctrl+Down +1
    void Export();                                // "&Export OPML..."
    void SelectEpisode(int index);                // selection change
    void PlayEpisode(int index);                  // Enter, double-click
    void Download(int index);                     // "&Download"
    void DownloadAll();                           // "Download &All"

    // ---- Search tab ----
    void Search(const std::string& text);
    void Preview(int index);                      // Enter on a result
    void Subscribe(int index);                    // "S&ubscribe", double-click
    void AddByUrl();                              // "&Add URL..."
    void Import();                                // "&Import OPML..."

    const std::vector<PodcastSubscription>& Subscriptions() const { return subscriptions_; }
    const std::vector<PodcastEpisode>& Episodes() const { return episodes_; }
    const std::vector<ItunesPodcast>& Results() const { return results_; }
    int CurrentSubscriptionId() const { return currentSubscriptionId_; }
    bool Busy() const { return loading_ || searching_ || previewing_ || adding_ || importing_; }

    // The list line of an episode: title, " (day month year)" from an RFC
    // 822 date, " - " and the description as one line.
    static std::string EpisodeLine(const PodcastEpisode& e);

private:
    void ReloadSubscriptions(int select);
    void LoadEpisodes(const std::string& feedUrl);
    std::string CurrentSubscriptionName() const;
    void UpdateBusy();

    PodcastDialogView& view_;
    std::string searchBase_;
    std::vector<PodcastSubscription> subscriptions_;
    std::vector<PodcastEpisode> episodes_;
    std::vector<ItunesPodcast> results_;
    int currentSubscriptionId_ = -1;
    std::string currentFeedUrl_;  // of the episodes shown
    FeedLogin currentLogin_;      // that feed's kept login, for its downloads
    bool migrated_ = false;       // logins moved out of stored URLs
    http::CancelFlag loadCancel_, searchCancel_, previewCancel_, addCancel_, importCancel_;
    // False once the model is gone: jobs that outlive it check this before
    // touching it. GUI thread only.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool loading_ = false, searching_ = false, previewing_ = false, adding_ = false, importing_ = false;
};

// The podcasts command (Ctrl+Shift+P): runs dialog 950.
void ShowPodcastDialog();

// Playing an episode: the Playlist becomes its one URL, played at once;
// "Playing" is said when the audio starts, and the window shows the title.
void PlayEpisodeUrl(const std::string& url, const std::string& title = {});

}  // namespace tl
