/*
 * Backs the station dialog's OK button without any toolkit. ForAdd or ForEdit builds a model that
 * holds the mode and the starting texts. OnOk then turns the two field texts into a
 * StationEditOutcome, which tells the dialog whether to close and what message to show. In add
 * mode OnOk validates the fields, inserts a radio favourite and stores the new row id. In edit
 * mode it only stores the trimmed texts for the caller to read.
 */
#include "radio/station_edit.h"

#include "db/database.h"

namespace tl {

namespace {

std::string TrimBlanks(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::string CutToChars(const std::string& text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so only lead bytes count as characters and
        // the cut never splits a multi-byte sequence. For example, "héllo" with maxChars 2 stops
        // at the lead byte of the first 'l' and returns "hé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == maxChars) return text.substr(0, i);
    }
    return text;
}

StationEditModel StationEditModel::ForAdd(const std::string& url, const std::string& name) {
    StationEditModel m;
    m.url_ = url;
    m.name_ = name;
    return m;
}

StationEditModel StationEditModel::ForEdit(const std::string& name, const std::string& url) {
    StationEditModel m;
    m.editing_ = true;
    m.name_ = name;
    m.url_ = url;
    return m;
}

StationEditOutcome StationEditModel::OnOk(const std::string& name, const std::string& url) {
    StationEditOutcome out;
    const std::string n = CutToChars(name, NameLimit());
    const std::string u = CutToChars(url, UrlLimit());
    if (editing_) {
        name_ = TrimBlanks(n);
        url_ = TrimBlanks(u);
        out.close = true;
        return out;
    }
    out.caption = "Add Station";
    if (n.empty()) {
        out.message = "Please enter a station name.";
        out.focus = kStationNameId;
        return out;
    }
    if (u.empty()) {
        out.message = "Please enter a stream URL.";
        out.focus = kStationUrlId;
        return out;
    }
    // A negative id means the insert failed, and a busy database gets its own wording in the error
    // box.
    const int id = AddRadioFavorite(n, u);
    if (id < 0) {
        out.message = LastDbFailure() == DbFailure::Busy ? "Failed to add station: the database is busy."
                                                         : "Failed to add station.";
        out.error = true;
        return out;
    }
    name_ = n;
    url_ = u;
    addedId_ = id;
    out.close = true;
    return out;
}

}  // namespace tl
