#pragma once
// The "Internet Radio" dialog (850) without a toolkit: favourites (play,
// delete, edit, reorder, copy, add, import, export) and the directory
// search (search, play, copy or add a result). The wx dialog implements
// RadioDialogView, shows what the model gives it and forwards keys and
// buttons. Every outcome is spoken.
//
// Network work (searches, stream look-ups) runs in background jobs; the
// dialog stays responsive meanwhile (SetBusy shows the wait cursor) and a
// new search or look-up replaces a pending one. Destroying the model
// cancels what is pending, so nothing arrives at a closed dialog.
//
// GUI thread only.

#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "db/database.h"
#include "platform/http/http_client.h"
#include "radio/station_directory.h"

namespace tl {

class StationEditModel;

inline constexpr int kRadioDialogId = 850;
inline constexpr int kRadioTabsId = 851;
inline constexpr int kRadioFavoritesListId = 852;
inline constexpr int kRadioAddId = 853;
inline constexpr int kRadioImportId = 854;
inline constexpr int kRadioSearchEditId = 855;
inline constexpr int kRadioSearchButtonId = 856;
inline constexpr int kRadioResultsListId = 857;
inline constexpr int kRadioAddResultId = 858;
inline constexpr int kRadioSourceId = 859;
inline constexpr int kRadioExportId = 863;
inline constexpr int kRadioCountryId = 864;
inline constexpr int kRadioCountryLabelId = 865;
inline constexpr int kRadioStationsLabelId = 866;
inline constexpr char kRadioDialogTitle[] = "Internet Radio";
inline constexpr char kAnyCountry[] = "(Any)";
inline constexpr const char* kStationSourceNames[] = {"RadioBrowser", "TuneIn", "iHeartRadio"};

// What the model needs from the dialog window.
class RadioDialogView {
public:
    virtual ~RadioDialogView() = default;
    // Replaces the favourites list box; selects `selected` (-1: none).
    virtual void ShowFavorites(const std::vector<std::string>& lines, int selected) = 0;
    // Replaces the results list box; with lines, selects the first and,
    // with `focus`, moves the focus to the list.
    virtual void ShowResults(const std::vector<std::string>& lines, bool focus) = 0;
    // Replaces the country box's items and puts `text` in it.
    virtual void ShowCountries(const std::vector<std::string>& items, const std::string& text) = 0;
    virtual std::string CountryText() = 0;
    virtual void SetBusy(bool busy) = 0;
    // Menus, file dialogs and the station dialog, owned by this dialog.
    virtual int PopupMenu(const std::vector<MenuItem>& items) = 0;
    virtual std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
    virtual std::string SaveFileDialog(const FileDialogRequest& request) = 0;
    // Runs dialog 860 on the model; true when it ended with OK.
    virtual bool RunStationDialog(StationEditModel& model) = 0;
};

class RadioDialogModel {
public:
    RadioDialogModel(RadioDialogView& view, DirectoryHosts hosts);
    ~RadioDialogModel();
    RadioDialogModel(const RadioDialogModel&) = delete;
    RadioDialogModel& operator=(const RadioDialogModel&) = delete;

    // Opening: countries (or the country job), favourites, kept results.
    void Open();
    // WMU_COUNTRIES_LOADED.
    void OnCountriesLoaded();

    // ---- Favorites tab; `index` is the list box selection (-1: none) ----
    const std::vector<RadioFavorite>& Favorites() const { return favorites_; }
    void PlayFavorite(int index);
    void DeleteFavorite(int index);
    void EditFavorite(int index);
    void MoveFavorite(int index, int delta);  // Ctrl+Up -1, Ctrl+Down +1
    void CopyFavorite(int index);
    void AddFavorite();                        // "&Add..."
    void ImportFavorites();                    // "&Import..."
    void ExportFavorites();                    // "&Export..."

    // ---- Search tab ----
    // The Search command: text and country as typed ("(Any)" = none).
    void Search(const std::string& text, StationSource source, const std::string& country);
    void PlayResult(int index);
    void CopyResult(int index);
    void AddResult(int index);                 // "Add to &Favorites"
    const std::vector<StationResult>& Results() const;
    // A search or look-up is running.
    bool Busy() const { return searching_ || lookingUp_; }

private:
    enum class ResultAction { Play, Copy, Add };
    void ReloadFavorites(int select);
    void LookUp(int index, ResultAction action);
    void FinishLookUp(const StationResult& result, ResultAction action, std::vector<StreamOption> options);
    void UpdateBusy();

    RadioDialogView& view_;
    DirectoryHosts hosts_;
    std::vector<RadioFavorite> favorites_;
    http::CancelFlag searchCancel_;
    http::CancelFlag lookUpCancel_;
    bool searching_ = false;
    bool lookingUp_ = false;
};

// Playing a station: its name is said (when given), the Playlist becomes
// the one URL, played at once; the window shows the name while it plays.
void PlayStationUrl(const std::string& url, const std::string& name = {});

// Picks one of several streams: none gives "", one its URL without
// asking; otherwise a menu of the labels (ids 1..n); dismissed gives "".
std::string ChooseStreamOption(RadioDialogView& view, const std::vector<StreamOption>& options);

// The hosts from the settings, with the build's defaults for empty ones.
DirectoryHosts DirectoryHostsFromSettings();

// The entries of an M3U or PLS file for importing: (name, url) pairs.
std::vector<std::pair<std::string, std::string>> ReadFavoritesImport(const std::string& path);

// Writes the favourites as an M3U file (UTF-8 with BOM, CR LF). False when
// the file cannot be written.
[[nodiscard]] bool WriteFavoritesExport(const std::string& path, const std::vector<RadioFavorite>& favorites);

// The radio command (Ctrl+R): runs dialog 850.
void ShowRadioDialog();
// The main window's Ctrl+D.
void AddStreamToFavorites();
// While AddStreamToFavorites runs dialog 860 through the host, the model
// it runs on; null otherwise.
StationEditModel* PendingStationEdit();

}  // namespace tl
