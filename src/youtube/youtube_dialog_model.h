#pragma once
// The YouTube window (750) without a toolkit: a search or a pasted address
// in, the results list out, Enter on a result plays its audio. The wx
// window implements YouTubeDialogView, shows what the model gives it and
// forwards keys and buttons. Every outcome is spoken.
//
// yt-dlp and the Data API are slow: every search, listing and stream
// look-up runs as a background job, so neither the window nor the main
// window waits. A new search replaces a pending one, a new play request a
// pending play request; destroying the model cancels what is pending (a
// running yt-dlp is ended), so nothing arrives at a closed window.
//
// GUI thread only.

#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "youtube/youtube.h"

namespace tl {

inline constexpr int kYouTubeDialogId = 750;
inline constexpr int kYouTubeQueryId = 751;
inline constexpr int kYouTubeResultsId = 752;
inline constexpr int kYouTubeLoadMoreId = 753;
inline constexpr char kYouTubeDialogTitle[] = "YouTube";
// Longest text read from the query box, in characters.
inline constexpr size_t kYouTubeQueryChars = 511;

class YouTubeDialogView {
public:
    virtual ~YouTubeDialogView() = default;
    // Replaces the results list box and selects row `selected` (-1: none);
    // with `focus`, the focus moves to the list.
    virtual void ShowResults(const std::vector<std::string>& lines, int selected, bool focus) = 0;
    virtual void EnableLoadMore(bool enable) = 0;
    virtual void SetBusy(bool busy) = 0;
};

class YouTubeDialogModel {
public:
    YouTubeDialogModel(YouTubeDialogView& view, youtube::YouTubeConfig config);
    ~YouTubeDialogModel();
    YouTubeDialogModel(const YouTubeDialogModel&) = delete;
    YouTubeDialogModel& operator=(const YouTubeDialogModel&) = delete;

    // Opening: empty results, no further page.
    void Open();
    // Enter in the query box.
    void Go(const std::string& text);
    // Enter or double-click on the list; `index` is the selection (-1: none).
    void PlayResult(int index);
    // "&Load More".
    void LoadMore();

    const std::vector<youtube::YouTubeResult>& Results() const { return results_; }
    const std::string& NextPageToken() const { return nextPageToken_; }
    bool PlaylistMode() const { return playlistMode_; }
    bool Busy() const { return searching_ || resolving_; }

private:
    // Shows the results; `selected` row (-1: none), focus to the list when
    // there is something to choose.
    void Refill(int selected = -1, bool focus = false);
    void Resolve(const std::string& videoId, const std::string& title);
    void UpdateBusy();

    YouTubeDialogView& view_;
    youtube::YouTubeConfig config_;
    std::vector<youtube::YouTubeResult> results_;
    std::string lastQuery_;
    std::string nextPageToken_;
    bool playlistMode_ = false;
    std::string playlistId_;
    http::CancelFlag searchCancel_;
    http::CancelFlag resolveCancel_;
    bool searching_ = false;
    bool resolving_ = false;
};

// The settings' yt-dlp path and API key with this build's hosts.
youtube::YouTubeConfig YouTubeConfigFromSettings();

// Text of the warning shown when yt-dlp cannot be used.
std::string YtDlpMissingText();

// The YouTube command (Ctrl+Y): brings the window to the front when it is
// open; otherwise opens it when yt-dlp is available, else tells the user
// what to install and where to set the path.
void ShowYouTubeDialog();

}  // namespace tl
