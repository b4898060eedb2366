/*
 * Drives the radio dialog through RadioDialogView: the favourites list comes from the database,
 * and searches run in background jobs over the configured directory hosts. Results of the last
 * search are kept process-wide, so reopening the dialog shows them again. Acting on a result first
 * looks up its stream options in another job, lets the user pick one, and then plays, copies or
 * stores it. Free functions outside the model play a URL as a one-entry playlist, build the host
 * settings, and add the playing stream through a station dialog the host shows; that dialog
 * reaches its edit model through PendingStationEdit.
 */
#include "radio/radio_dialog_model.h"

#include <algorithm>

#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "net/background.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "text/outside_text.h"
#include "radio/country_list.h"
#include "radio/station_edit.h"
#include "settings/settings.h"
#include "text/outside_text.h"

namespace tl {

namespace {

constexpr size_t kMaxFieldChars = 255;

// The results of the last search live as long as the process.
std::vector<StationResult>& KeptResults() {
    // Kept outside the model so a later dialog shows them; only the GUI thread replaces them, in
    // Search and its completion.
    static std::vector<StationResult> results;
    return results;
}

StationEditModel* g_pendingEdit = nullptr;  // GUI thread only

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> ResultLines() {
    std::vector<std::string> lines;
    lines.reserve(KeptResults().size());
    for (const StationResult& r : KeptResults()) lines.push_back(FormatStationLine(r));
    return lines;
}

}  // namespace

RadioDialogModel::RadioDialogModel(RadioDialogView& view, DirectoryHosts hosts)
    : view_(view), hosts_(std::move(hosts)) {}

// Both flags are the ones handed to RunInBackground, so pending searches and look-ups are told to
// stop when the dialog goes.
RadioDialogModel::~RadioDialogModel() {
    searchCancel_.Cancel();
    lookUpCancel_.Cancel();
}

void RadioDialogModel::Open() {
    // If the list is not ready yet, the load later posts WMU_COUNTRIES_LOADED to the dialog, which
    // is expected to call OnCountriesLoaded then.
    if (CountriesLoaded()) OnCountriesLoaded();
    else StartCountryListLoad(hosts_);
    ReloadFavorites(0);
    if (!KeptResults().empty()) view_.ShowResults(ResultLines(), false);
}

void RadioDialogModel::OnCountriesLoaded() {
    // Whatever is already typed in the country box is kept. Only an empty box falls back to
    // kAnyCountry, which always heads the list as the "no filter" item.
    const std::string typed = CutToChars(view_.CountryText(), kMaxFieldChars);
    std::vector<std::string> items;
    items.reserve(Countries().size() + 1);
    items.push_back(kAnyCountry);
    items.insert(items.end(), Countries().begin(), Countries().end());
    view_.ShowCountries(items, typed.empty() ? std::string(kAnyCountry) : typed);
}

void RadioDialogModel::ReloadFavorites(int select) {
    favorites_ = ListRadioFavorites();
    std::vector<std::string> lines;
    lines.reserve(favorites_.size());
    for (const RadioFavorite& f : favorites_) lines.push_back(f.name);
    const int count = static_cast<int>(favorites_.size());
    // The selection is clamped to the new list. After deleting the last of 3 stations at index 2,
    // the 2 remaining select index 1, and an empty list selects nothing.
    view_.ShowFavorites(lines, count == 0 ? -1 : std::clamp(select, 0, count - 1));
}

void RadioDialogModel::PlayFavorite(int index) {
    if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
    PlayStationUrl(favorites_[index].url, favorites_[index].name);
}

void RadioDialogModel::DeleteFavorite(int index) {
    if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
    if (!DeleteRadioFavorite(favorites_[index].id)) {
        Speak(DbWriteFailedText("remove the favourite"), true);
        return;
    }
    Speak("Station removed", true);
    ReloadFavorites(index);
}

void RadioDialogModel::EditFavorite(int index) {
    if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
    StationEditModel edit = StationEditModel::ForEdit(favorites_[index].name, favorites_[index].url);
    if (!view_.RunStationDialog(edit)) return;
    // A confirmed dialog with an empty name or URL saves nothing and says nothing.
    if (edit.EditedName().empty() || edit.EditedUrl().empty()) return;
    if (!RenameRadioFavorite(favorites_[index].id, edit.EditedName(), edit.EditedUrl())) {
        Speak(DbWriteFailedText("save the favourite"), true);
        return;
    }
    Speak("Station updated", true);
    ReloadFavorites(index);
}

void RadioDialogModel::MoveFavorite(int index, int delta) {
    const int count = static_cast<int>(favorites_.size());
    const int target = index + delta;
    if (index < 0 || index >= count || target < 0 || target >= count) return;
    // The in-memory order is swapped first because SaveRadioOrder stores the order of the vector
    // it is given.
    std::swap(favorites_[index], favorites_[target]);
    if (!SaveRadioOrder(favorites_)) {
        std::swap(favorites_[index], favorites_[target]);  // the list stays as saved
        Speak(DbWriteFailedText("save the order"), true);
        return;
    }
    std::vector<std::string> lines;
    lines.reserve(favorites_.size());
    for (const RadioFavorite& f : favorites_) lines.push_back(f.name);
    view_.ShowFavorites(lines, target);
    const std::string& name = favorites_[target].name;
    // Target 0 or count−1 can only be reached with at least 2 stations, so the neighbour read here
    // exists. For example, with A, B, C, moving C up (index 2, delta −1) gives target 1 and "C
    // moved between A and B".
    if (target == 0) Speak(name + " moved above " + favorites_[1].name, true);
    else if (target == count - 1) Speak(name + " moved below " + favorites_[target - 1].name, true);
    else Speak(name + " moved between " + favorites_[target - 1].name + " and " + favorites_[target + 1].name, true);
}

void RadioDialogModel::CopyFavorite(int index) {
    if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
    if (WindowHost* host = Host()) host->SetClipboardText(favorites_[index].url);
    Speak("URL copied", true);
}

void RadioDialogModel::AddFavorite() {
    std::string prefill;
    const Playlist& list = ThePlaylist();
    // The playing entry is offered only when it is a URL; a local file leaves the field empty.
    if (list.ValidIndex(list.currentIndex) && IsUrl(list.entries[list.currentIndex]))
        prefill = list.entries[list.currentIndex];
    StationEditModel add = StationEditModel::ForAdd(prefill);
    if (!view_.RunStationDialog(add)) return;
    // The list is reread so the new station, found by AddedId, can be selected. If it is not
    // found, the selection falls back to index 0.
    favorites_ = ListRadioFavorites();
    const auto it = std::find_if(favorites_.begin(), favorites_.end(),
                                 [&](const RadioFavorite& f) { return f.id == add.AddedId(); });
    ReloadFavorites(it == favorites_.end() ? 0 : static_cast<int>(it - favorites_.begin()));
    Speak("Station added", true);
}

void RadioDialogModel::ImportFavorites() {
    FileDialogRequest request;
    request.title = "Import Stations";
    request.filters = {{"Playlist Files", "*.m3u;*.m3u8;*.pls"},
                       {"M3U Playlists", "*.m3u;*.m3u8"},
                       {"PLS Playlists", "*.pls"},
                       {"All Files (*.*)", "*.*"}};
    const std::vector<std::string> paths = view_.OpenFileDialog(request);
    if (paths.empty()) return;
    int added = 0;
    for (const auto& [name, url] : ReadFavoritesImport(paths.front()))
        if (AddRadioFavorite(name, url) >= 0) ++added;
    if (added == 0) {
        Speak("No stations found to import", true);
        return;
    }
    ReloadFavorites(0);
    Speak("Imported " + std::to_string(added) + " stations", true);
}

void RadioDialogModel::ExportFavorites() {
    if (favorites_.empty()) {
        Speak("No favorites to export", true);
        return;
    }
    FileDialogRequest request;
    request.title = "Export Favorites";
    request.filters = {{"M3U Playlist", "*.m3u"}, {"All Files (*.*)", "*.*"}};
    request.defaultName = "radio_favorites.m3u";
    request.defaultExt = "m3u";
    const std::string path = view_.SaveFileDialog(request);
    if (path.empty()) return;
    if (!WriteFavoritesExport(path, favorites_)) {
        Speak("Failed to write file", true);
        return;
    }
    Speak("Exported " + std::to_string(favorites_.size()) + " stations", true);
}

void RadioDialogModel::UpdateBusy() { view_.SetBusy(Busy()); }

const std::vector<StationResult>& RadioDialogModel::Results() const { return KeptResults(); }

void RadioDialogModel::Search(const std::string& text, StationSource source, const std::string& country) {
    // The country filter applies only to Radio Browser, and the kAnyCountry item means no filter.
    // A query is needed only when there is no country, so an empty query with "Germany" still
    // searches.
    const std::string query = CutToChars(text, kMaxFieldChars);
    std::string place;
    if (source == StationSource::RadioBrowser) {
        place = CutToChars(country, kMaxFieldChars);
        if (place == kAnyCountry) place.clear();
    }
    if (query.empty() && place.empty()) {
        Speak("Enter a search term", true);
        return;
    }
    searchCancel_.Cancel();  // a newer search replaces a pending one
    searchCancel_ = http::CancelFlag();
    // Old results are cleared before the job starts, so a failed or cancelled search leaves an
    // empty list rather than stale lines.
    KeptResults().clear();
    view_.ShowResults({}, false);
    Speak("Searching", true);
    searching_ = true;
    UpdateBusy();
    struct Found {
        std::vector<StationResult> results;
        std::string failure;
    };
    RunInBackground<Found>(
        [hosts = hosts_, query, place, source] {
            Found found;
            switch (source) {
            case StationSource::RadioBrowser:
                SearchRadioBrowser(hosts, query, place, found.results, &found.failure);
                break;
            case StationSource::TuneIn: SearchTuneIn(hosts, query, found.results, &found.failure); break;
            case StationSource::IHeartRadio: SearchIHeartRadio(hosts, query, found.results, &found.failure); break;
            }
            return found;
        },
        [this](Found found) {
            searching_ = false;
            UpdateBusy();
            // A failure text from the source is spoken in place of "No stations found", so a
            // network error is not reported as an empty answer.
            KeptResults() = std::move(found.results);
            if (KeptResults().empty()) {
                // "No stations found" only for an answer without stations.
                Speak(found.failure.empty() ? std::string("No stations found") : found.failure, true);
                return;
            }
            view_.ShowResults(ResultLines(), true);
            Speak("Found " + std::to_string(KeptResults().size()) + " stations", true);
        },
        searchCancel_);
}

void RadioDialogModel::PlayResult(int index) { LookUp(index, ResultAction::Play); }
void RadioDialogModel::CopyResult(int index) { LookUp(index, ResultAction::Copy); }
void RadioDialogModel::AddResult(int index) { LookUp(index, ResultAction::Add); }

void RadioDialogModel::LookUp(int index, ResultAction action) {
    // With no valid selection, only Add tells the user; play and copy stay silent.
    if (index < 0 || index >= static_cast<int>(KeptResults().size())) {
        if (action == ResultAction::Add) Speak("Select a station first", true);
        return;
    }
    lookUpCancel_.Cancel();
    lookUpCancel_ = http::CancelFlag();
    lookingUp_ = true;
    UpdateBusy();
    // The result is copied, so a search that replaces KeptResults while the look-up runs does not
    // change what is acted on.
    const StationResult result = KeptResults()[index];
    // A look-up asks the directory (and maybe a playlist server) first:
    // say so at once rather than stay silent while it runs.
    if (result.source != StationSource::RadioBrowser || IsPlaylistUrl(result.url))
        Speak(action == ResultAction::Play ? "Connecting" : "Looking up the stream", true);
    RunInBackground<std::vector<StreamOption>>(
        [hosts = hosts_, result] { return LookUpResultStreams(hosts, result); },
        [this, result, action](std::vector<StreamOption> options) {
            lookingUp_ = false;
            UpdateBusy();
            FinishLookUp(result, action, std::move(options));
        },
        lookUpCancel_);
}

void RadioDialogModel::FinishLookUp(const StationResult& result, ResultAction action,
                                    std::vector<StreamOption> options) {
    if (options.empty()) {
        Speak("Could not get stream URL", true);
        return;
    }
    const std::string url = ChooseStreamOption(view_, options);
    if (url.empty()) return;  // the menu was dismissed
    switch (action) {
    case ResultAction::Play: PlayStationUrl(url, result.name); break;
    case ResultAction::Copy:
        if (WindowHost* host = Host()) host->SetClipboardText(url);
        Speak("URL copied", true);
        break;
    case ResultAction::Add: {
        const int id = AddRadioFavorite(result.name, url);
        if (id < 0) {
            // A busy database gets the shared write-failure text, and any other failure gets a
            // plain one.
            Speak(LastDbFailure() == DbFailure::Busy ? DbWriteFailedText("save the favourite")
                                                     : std::string("Failed to add station"),
                  true);
            break;
        }
        favorites_ = ListRadioFavorites();
        const auto it = std::find_if(favorites_.begin(), favorites_.end(),
                                     [&](const RadioFavorite& f) { return f.id == id; });
        ReloadFavorites(it == favorites_.end() ? 0 : static_cast<int>(it - favorites_.begin()));
        Speak("Added to favorites", true);
        break;
    }
    }
}

void PlayStationUrl(const std::string& url, const std::string& name) {
    Playlist& list = ThePlaylist();
    list.Clear();
    list.entries.push_back(url);
    // The name is flattened to one line of at most kMaxFieldChars characters before it is spoken
    // and passed to NameNextUrlOpen.
    const std::string shown = text::OneLine(name, kMaxFieldChars);
    if (!shown.empty()) Speak(shown, true);
    // The station's name is what the window shows while it plays.
    NameNextUrlOpen(shown, {});
    PlayIndex(0, true);
}

std::string ChooseStreamOption(RadioDialogView& view, const std::vector<StreamOption>& options) {
    if (options.empty()) return {};
    if (options.size() == 1) return options.front().url;
    std::vector<MenuItem> items;
    items.reserve(options.size());
    for (size_t i = 0; i < options.size(); ++i) {
        MenuItem item;
        // Menu ids start at 1, so a return of 0 or anything out of range counts as dismissed. With
        // 3 options, a return of 2 picks options[1].
        item.id = static_cast<int>(i) + 1;
        item.text = options[i].label;
        items.push_back(std::move(item));
    }
    const int chosen = view.PopupMenu(items);
    if (chosen < 1 || chosen > static_cast<int>(options.size())) return {};
    return options[chosen - 1].url;
}

DirectoryHosts DirectoryHostsFromSettings() {
    DirectoryHosts hosts = DefaultDirectoryHosts();
    const AppSettings& s = TheSettings();
    if (!s.radioBrowserHost.empty()) {
        // A configured Radio Browser host replaces the default and is used as a single server, not
        // a pool.
        hosts.radioBrowser = s.radioBrowserHost;  // one server, as set
        hosts.radioBrowserIsPool = false;
    }
    if (!s.tuneInHost.empty()) hosts.tuneIn = s.tuneInHost;
    if (!s.iHeartRadioHost.empty()) hosts.iHeartRadio = s.iHeartRadioHost;
    return hosts;
}

void ShowRadioDialog() {
    if (WindowHost* host = Host()) host->ShowDialog(kRadioDialogId);
}

void AddStreamToFavorites() {
    const Playlist& list = ThePlaylist();
    if (!list.ValidIndex(list.currentIndex)) {
        Speak("No stream playing", true);
        return;
    }
    const std::string location = list.entries[list.currentIndex];
    if (!IsUrl(location)) {
        Speak("Not a stream", true);
        return;
    }
    for (const RadioFavorite& f : ListRadioFavorites()) {
        // The URL is compared case-insensitively against every stored favourite, so a stream
        // differing only in letter case counts as already present.
        if (EqualNoCase(f.url, location)) {
            Speak("Stream already in favorites", true);
            return;
        }
    }
    WindowHost* host = Host();
    // A station dialog already in progress through this path leaves a pending edit, and a second
    // request is ignored silently.
    if (host == nullptr || g_pendingEdit != nullptr) return;
    // The stream's own name (icy-name) is offered, so Enter alone adds it.
    constexpr size_t kMaxPrefilledNameChars = 200;
    // The name prefill is offered only while an output stream exists, and it is cut to 200
    // characters on one line.
    const std::string name = TheEngine().outputStream != 0 ? text::OneLine(StationName(TagChannel()), kMaxPrefilledNameChars)
                                                           : std::string();
    StationEditModel add = StationEditModel::ForAdd(location, name);
    // The edit model lives on this stack frame, so the pointer is cleared as soon as ShowDialog
    // returns. Only an IDOK answer is announced.
    g_pendingEdit = &add;
    const int answer = host->ShowDialog(kStationDialogId);
    g_pendingEdit = nullptr;
    if (answer == IDOK) Speak("Station added", true);
}

StationEditModel* PendingStationEdit() { return g_pendingEdit; }

}  // namespace tl
