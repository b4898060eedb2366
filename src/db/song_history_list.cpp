/*
 * Turns the stored song history into the dialog's lines and tracks which line is selected. Load
 * fills the entries from ListSongHistory and resets the selection, which Select then moves only
 * within range. Lines and SelectedTitle both pass each title through CleanHistoryTitle, so a
 * copied title reads as its shown line does.
 */
#include "db/song_history_list.h"

#include <ctime>

#include "text/outside_text.h"

namespace tl {

std::string CleanHistoryTitle(std::string_view raw) {
    const std::string text = text::DecodeOutsideText(raw);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += ' ';  // a C1 control character (U+0080 .. U+009F)
            // Skips the second byte too, so the two-byte sequence becomes a single space.
            ++i;
        } else {
            out += text[i];
        }
    }
    // Control characters are spaces by now, so this trims them as well: "\tSong\r\n" becomes "
    // Song  " and then "Song". A title of only blanks returns empty.
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string SongHistoryLine(const SongHistoryEntry& entry) {
    const std::time_t t = static_cast<std::time_t>(entry.timestamp);
    std::tm local{};
    char when[32] = "";
    // When localtime_r fails, `when` stays empty and the line ends in a bare tab.
    if (localtime_r(&t, &local) != nullptr) std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    return CleanHistoryTitle(entry.title) + "\t" + when;
}

void SongHistoryModel::Load() {
    entries_ = ListSongHistory();
    selection_ = entries_.empty() ? -1 : 0;
}

std::vector<std::string> SongHistoryModel::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const SongHistoryEntry& e : entries_) lines.push_back(SongHistoryLine(e));
    return lines;
}

void SongHistoryModel::Select(int line) {
    // An out-of-range line leaves the selection as it was.
    if (line >= 0 && line < static_cast<int>(entries_.size())) selection_ = line;
}

std::string SongHistoryModel::SelectedTitle() const {
    if (selection_ < 0 || selection_ >= static_cast<int>(entries_.size())) return {};
    return CleanHistoryTitle(entries_[selection_].title);
}

}  // namespace tl
