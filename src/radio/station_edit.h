#pragma once
// The "Add Radio Station" dialog (860) without a toolkit: what OK does with
// the two fields in its add and edit forms. The same dialog serves both;
// editing only changes the title. GUI thread only.

#include <string>

namespace tl {

inline constexpr int kStationDialogId = 860;
inline constexpr int kStationNameId = 861;
inline constexpr int kStationUrlId = 862;
inline constexpr char kAddStationTitle[] = "Add Radio Station";
inline constexpr char kEditStationTitle[] = "Edit Station";
inline constexpr char kStationExampleUrl[] = "Example: http://radio.example.com:8000/live.mp3";

struct StationEditOutcome {
    bool close = false;       // end the dialog with OK
    std::string message;      // a message box to show first ("" = none)
    std::string caption;
    bool error = false;       // error icon; otherwise a warning
    int focus = 0;            // control to focus after the box (861, 862), 0 = leave
};

class StationEditModel {
public:
    // Add: OK inserts the station; the URL and the name may be pre-filled.
    static StationEditModel ForAdd(const std::string& url, const std::string& name = {});
    // Edit: OK only returns the trimmed texts (see EditedName/EditedUrl).
    static StationEditModel ForEdit(const std::string& name, const std::string& url);

    bool Editing() const { return editing_; }
    const char* Title() const { return editing_ ? kEditStationTitle : kAddStationTitle; }
    const std::string& Name() const { return name_; }
    const std::string& Url() const { return url_; }
    // Longest texts OK reads, in characters.
    size_t NameLimit() const { return editing_ ? 511 : 255; }
    size_t UrlLimit() const { return editing_ ? 4095 : 511; }

    // OK with the fields' texts.
    StationEditOutcome OnOk(const std::string& name, const std::string& url);

    // Add: the id of the inserted row, -1 before. Edit: the texts after OK,
    // trimmed of blanks; either empty means "cancel silently".
    int AddedId() const { return addedId_; }
    const std::string& EditedName() const { return name_; }
    const std::string& EditedUrl() const { return url_; }

private:
    bool editing_ = false;
    std::string name_;
    std::string url_;
    int addedId_ = -1;
};

// The first `maxChars` characters (code points) of UTF-8 text.
std::string CutToChars(const std::string& text, size_t maxChars);

}  // namespace tl
