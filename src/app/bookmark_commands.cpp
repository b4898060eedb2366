/*
 * Carries out the bookmark and song-history commands on the GUI thread. It adds a bookmark at the
 * current position, opens the two dialogs and acts on the dialog keys. A jump selects or builds
 * the playlist entry and starts it with PlayIndex. It then hands the target time to SeekWhenOpen,
 * which seeks at once or, while a URL open is still pending, parks the time in a function-static
 * PendingSeek. OnEntryStreamOpened later uses that parked request once per output stream, tracked
 * by HandledStream. With none waiting, it applies a stored resume position to a seekable URL
 * entry.
 */
#include "app/bookmark_commands.h"

#include <sys/stat.h>

#include "core/host.h"
#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "playlist/playlist.h"

namespace tl {

namespace {

// Only asks whether stat succeeds; the file is not opened, so a path that exists but cannot be
// read still counts as present.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A position waiting for the asynchronous open of a URL entry. GUI thread.
struct PendingSeek {
    // Only meaningful while true; a request is dropped by assigning a default PendingSeek, which
    // also clears location and seconds.
    bool active = false;
    std::string location;
    double seconds = 0;
};

// Built on first call and shared by SeekWhenOpen and OnEntryStreamOpened; holds at most one
// request, so a newer one replaces the older.
PendingSeek& Pending() {
    static PendingSeek pending;
    return pending;
}

// The last output stream OnEntryStreamOpened acted on, 0 before the first; a repeated notification
// for the same stream then neither seeks nor resumes again.
HSTREAM& HandledStream() {
    static HSTREAM stream = 0;
    return stream;
}

// Any missing piece gives false: no stream, a live stream, no tempo processor, an inactive one, or
// a length of 0 or less.
bool CanSeek() {
    const AudioEngine& e = TheEngine();
    TempoProcessor* p = CurrentTempoProcessor();
    return e.outputStream != 0 && !e.isLive && p != nullptr && p->IsActive() && p->GetLength() > 0;
}

}  // namespace

void AddBookmarkCommand() {
    const Playlist& list = ThePlaylist();
    if (!list.ValidIndex(list.currentIndex)) return;
    // A negative result from AddBookmark is taken as the database write failing.
    if (AddBookmark(list.entries[list.currentIndex], CurrentPosition()) >= 0)
        Speak("Bookmark added");
    else
        Speak(DbWriteFailedText("save the bookmark"));
}

void ShowBookmarks() {
    if (WindowHost* host = Host()) host->ShowDialog(kBookmarksDialogId);
}

void ShowSongHistory() {
    if (WindowHost* host = Host()) host->ShowDialog(kSongHistoryDialogId);
}

std::string CurrentEntryLocation() {
    const Playlist& list = ThePlaylist();
    return list.ValidIndex(list.currentIndex) ? list.entries[list.currentIndex] : std::string();
}

bool JumpToBookmark(const Bookmark& b) {
    // URLs skip the check, since stat can only test local paths.
    if (!IsUrl(b.path) && !FileExists(b.path)) {
        // Checked first: opening it would replace the playlist with an entry
        // that cannot play. The bookmark stays for when the file is back.
        if (WindowHost* host = Host())
            host->MessageBox("The bookmarked file cannot be found:\n" + b.path +
                                 "\n\nIt may have been moved or deleted. The bookmark is kept.",
                             "Tunelark", MB_OK | MB_ICONWARNING);
        return false;
    }
    Playlist& list = ThePlaylist();
    int found = -1;
    // The `found < 0` condition stops at the first match, so with duplicate entries the earliest
    // one is played.
    for (int i = 0; i < list.Count() && found < 0; ++i) {
        if (SameLocation(list.entries[i], b.path)) found = i;
    }
    if (found >= 0) {
        // When the entry is already current it keeps playing; only the seek below moves it.
        if (found != list.currentIndex) PlayIndex(found, true);
    } else {
        // The playlist becomes the bookmark's entry alone, with currentIndex at -1 until
        // PlayIndex(0) selects it.
        list.Clear();
        list.entries.push_back(b.path);
        list.currentIndex = -1;
        PlayIndex(0, true);
    }
    SeekWhenOpen(b.path, b.position);
    return true;
}

void SeekWhenOpen(const std::string& location, double seconds) {
    PendingSeek& pending = Pending();
    // While a URL is still opening, the request is parked; a later call before the open finishes
    // overwrites it.
    if (UrlOpenPending()) {
        pending = PendingSeek{true, location, seconds};
        return;
    }
    // Clearing here keeps an older parked request from firing on a stream opened later.
    pending = PendingSeek{};
    SeekTo(seconds);
    // A stream already playing: say where it landed.
    if (IsUrl(location) && TheEngine().outputStream != 0) {
        if (CanSeek())
            Speak("Jumped to " + TimeText(CurrentPosition()));
        else
            Speak("This stream cannot seek; it plays from where it is");
    }
}

void OnEntryStreamOpened() {
    if (UrlOpenPending()) return;  // a newer open runs: its own message follows
    const AudioEngine& engine = TheEngine();
    PendingSeek& pending = Pending();
    if (engine.outputStream == 0) {  // the open failed (its error was shown)
        pending = PendingSeek{};
        return;
    }
    // A second notification for the stream already handled returns here, before any seek or
    // resume.
    if (engine.outputStream == HandledStream()) return;
    HandledStream() = engine.outputStream;
    const std::string current = CurrentEntryLocation();
    if (pending.active) {
        // Copied and cleared before the location test, so a request meant for another entry is
        // dropped rather than kept for later.
        const PendingSeek wanted = pending;
        pending = PendingSeek{};
        if (!SameLocation(current, wanted.location)) return;
        if (!CanSeek()) {
            Speak("This stream cannot seek; it plays from its start");
            return;
        }
        SeekTo(wanted.seconds);
        Speak("Jumped to " + TimeText(CurrentPosition()));
        return;
    }
    // Resume applies only to URL entries that can seek; local files and live streams get nothing
    // here.
    if (current.empty() || !IsUrl(current) || !CanSeek()) return;
    const double resume = ResumePosition(current);
    // A stored position of 0 or less means there is nothing to resume.
    if (resume <= 0.0) return;
    SeekTo(resume);
    Speak("Resumed at " + TimeText(CurrentPosition()));
}

BookmarkKeyResult RunBookmarkKey(BookmarkListModel& model, BookmarkKey key) {
    BookmarkKeyResult result;
    switch (key) {
        case BookmarkKey::Escape:
            result.close = true;
            break;
        case BookmarkKey::Enter:
            if (const Bookmark* b = model.Selected()) {
                const Bookmark chosen = *b;
                // The dialog closes only when the jump went ahead; a missing file keeps it open.
                result.close = JumpToBookmark(chosen);
            }
            break;
        case BookmarkKey::Delete:
            // A failed delete is reported only when something was selected; with no selection the
            // key is silent.
            if (model.DeleteSelected()) {
                result.refill = true;
                Speak("Bookmark removed");
            } else if (model.Selected() != nullptr) {
                Speak(DbWriteFailedText("remove the bookmark"));
            }
            break;
    }
    return result;
}

void CopySelectedSong(const SongHistoryModel& model) {
    const std::string title = model.SelectedTitle();
    if (title.empty()) return;
    WindowHost* host = Host();
    // "Song copied" is spoken only when the host accepted the text.
    if (host != nullptr && host->SetClipboardText(title)) Speak("Song copied");
}

bool AskClearSongHistory(SongHistoryModel& model) {
    WindowHost* host = Host();
    // No host counts the same as answering No.
    if (host == nullptr ||
        host->MessageBox(kSongHistoryClearQuestion, kSongHistoryTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    ClearSongHistory();
    // The failure is read after clearing; the model is still reloaded and true returned.
    if (LastDbFailure() != DbFailure::None) Speak(DbWriteFailedText("clear the song history"));
    model.Load();
    return true;
}

}  // namespace tl
