/*
 * Keeps the Playlist Manager's view state (an ascending selection and a caret) beside a referenced
 * Playlist, and turns each key into edits of its entries and currentIndex plus a PlaylistKeyResult
 * naming the rows the view must redraw. Each edit keeps currentIndex on the same entry, or sets it
 * to -1 when that entry is removed. The view reports its state through SetViewState before a key,
 * so Delete and the moves can count on selected_ being ascending, unique and in range; each
 * handler leaves selected_ and caret_ matching the new rows.
 */
#include "playlist/playlist_manager.h"

#include <algorithm>
#include <utility>

namespace tl {

namespace {

constexpr std::size_t kMaxLineChars = 511;

// Cuts UTF-8 text to at most maxChars characters, never inside a sequence.
void CutToChars(std::string& text, std::size_t maxChars) {
    // Counts lead bytes only, so continuation bytes (10xxxxxx) never start a new character; the
    // cut falls at the first byte of character maxChars+1, which keeps every sequence whole. Text
    // with at most maxChars characters is left as it is.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) {
            text.resize(i);
            return;
        }
        ++chars;
    }
}

}  // namespace

std::string PlaylistLineText(const std::string& entry, int index) {
    // An entry that ends with a separator keeps its whole text, since the name after the separator
    // would be empty; "C:\music\a.mp3" at index 0 gives "1. a.mp3".
    const auto sep = entry.find_last_of("\\/");
    std::string_view name = entry;
    if (sep != std::string::npos && sep + 1 < entry.size()) name = std::string_view(entry).substr(sep + 1);
    std::string line = std::to_string(index + 1);
    line += ". ";
    line += name;
    // The cut counts the number prefix too, so a long name loses characters from its end.
    CutToChars(line, kMaxLineChars);
    return line;
}

PlaylistManagerModel::PlaylistManagerModel(Playlist& playlist) : playlist_(playlist) {
    // Opens with the playing entry selected and focused, or with nothing selected when there is no
    // valid current index.
    SelectOnly(playlist_.currentIndex);
}

std::string PlaylistManagerModel::LineText(int line) const {
    return playlist_.ValidIndex(line) ? PlaylistLineText(playlist_.entries[line], line) : std::string{};
}

std::vector<std::string> PlaylistManagerModel::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(playlist_.entries.size());
    for (int i = 0; i < Count(); ++i) lines.push_back(PlaylistLineText(playlist_.entries[i], i));
    return lines;
}

void PlaylistManagerModel::SetViewState(std::vector<int> selected, int caret) {
    // Sorting, dropping duplicates and dropping out-of-range lines establishes the rule that
    // Delete's single pass and the block moves depend on.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    std::erase_if(selected, [this](int i) { return !playlist_.ValidIndex(i); });
    selected_ = std::move(selected);
    caret_ = playlist_.ValidIndex(caret) ? caret : -1;
}

void PlaylistManagerModel::SelectOnly(int line) {
    selected_.clear();
    caret_ = -1;
    if (playlist_.ValidIndex(line)) {
        selected_.push_back(line);
        caret_ = line;
    }
}

PlaylistKeyResult PlaylistManagerModel::OnKey(PlaylistKey key) {
    PlaylistKeyResult result;
    switch (key) {
    case PlaylistKey::Escape:
        result.close = true;
        return result;
    case PlaylistKey::Enter:
        return Activate();
    case PlaylistKey::Delete:
        return Delete();
    case PlaylistKey::SelectAll:
        // Fills 0..Count()-1 in order, so the selection stays ascending; the caret is left where
        // it was.
        selected_.resize(playlist_.entries.size());
        for (int i = 0; i < Count(); ++i) selected_[i] = i;
        result.refresh = PlaylistKeyResult::Refresh::Selection;
        return result;
    case PlaylistKey::Paste:
        return result;  // needs the clipboard's entries: Paste()
    case PlaylistKey::MoveUp:
        return MoveUp();
    case PlaylistKey::MoveDown:
        return MoveDown();
    }
    return result;
}

PlaylistKeyResult PlaylistManagerModel::Activate() {
    PlaylistKeyResult result;
    // Nothing plays when there is no focused line; the dialog then stays open.
    if (!playlist_.ValidIndex(caret_)) return result;
    result.playIndex = caret_;
    result.close = true;
    return result;
}

PlaylistKeyResult PlaylistManagerModel::Delete() {
    PlaylistKeyResult result;
    if (selected_.empty()) return result;
    // One pass over the list: 100 000 entries with every line selected stay
    // fast, where erasing one by one would not.
    int current = playlist_.currentIndex;
    int removedBeforeCurrent = 0;
    bool currentRemoved = false;
    auto& entries = playlist_.entries;
    std::size_t write = 0;
    std::size_t next = 0;  // position in selected_
    for (std::size_t read = 0; read < entries.size(); ++read) {
        // Works only because selected_ is ascending: next walks it in step with read, so each
        // entry is checked once against one selected index.
        if (next < selected_.size() && static_cast<std::size_t>(selected_[next]) == read) {
            ++next;
            // Example: five entries, selection {1,3}, current 4 gives removedBeforeCurrent 2, so
            // currentIndex becomes 2.
            if (static_cast<int>(read) < current) ++removedBeforeCurrent;
            if (static_cast<int>(read) == current) currentRemoved = true;
            continue;
        }
        if (write != read) entries[write] = std::move(entries[read]);
        ++write;
    }
    entries.resize(write);
    // Playback goes on; a removed current entry leaves no current index.
    if (current >= 0) playlist_.currentIndex = currentRemoved ? -1 : current - removedBeforeCurrent;

    const std::size_t removed = selected_.size();
    // The new focus stays at the first removed position, which now holds the next survivor, or
    // moves to the new last line when the removal ran to the end; an emptied list gives -1, and
    // SelectOnly then clears everything.
    int line = selected_.front();
    if (line >= Count()) line = Count() - 1;
    result.refresh = PlaylistKeyResult::Refresh::Removed;
    // selected_ is moved out here, and SelectOnly rebuilds it right after.
    result.removedRows = std::move(selected_);
    SelectOnly(line);
    result.speech = std::to_string(removed) + " removed";
    return result;
}

PlaylistKeyResult PlaylistManagerModel::Paste(const std::vector<std::string>& pasted) {
    PlaylistKeyResult result;
    if (pasted.empty()) return result;
    // Inserts after the focused line, or appends when there is none; caret 2 with three pasted
    // entries gives rows 3..5, and a currentIndex of 4 becomes 7.
    const int at = playlist_.ValidIndex(caret_) ? caret_ + 1 : Count();
    auto& entries = playlist_.entries;
    entries.insert(entries.begin() + at, pasted.begin(), pasted.end());
    const int inserted = static_cast<int>(pasted.size());
    if (playlist_.currentIndex >= at) playlist_.currentIndex += inserted;
    SelectOnly(at);
    result.refresh = PlaylistKeyResult::Refresh::Inserted;
    result.firstRow = at;
    result.lastRow = at + inserted - 1;
    result.speech = std::to_string(inserted) + " files pasted";
    return result;
}

void PlaylistManagerModel::SwapEntries(int a, int b) {
    std::swap(playlist_.entries[a], playlist_.entries[b]);
    int& current = playlist_.currentIndex;
    if (current == a) {
        current = b;
    } else if (current == b) {
        current = a;
    }
}

PlaylistKeyResult PlaylistManagerModel::MoveUp() {
    PlaylistKeyResult result;
    if (selected_.empty() || selected_.front() <= 0) return result;
    for (int& line : selected_) {
        SwapEntries(line - 1, line);
        --line;
    }
    caret_ = selected_.front();
    result.refresh = PlaylistKeyResult::Refresh::Rows;
    result.firstRow = selected_.front();
    // The +1 takes in the line that was pushed down below the last moved one.
    result.lastRow = selected_.back() + 1;
    return result;
}

PlaylistKeyResult PlaylistManagerModel::MoveDown() {
    PlaylistKeyResult result;
    // Refuses the whole move when any selected line is already at the edge, so the block never
    // splits.
    if (selected_.empty() || selected_.back() >= Count() - 1) return result;
    // Runs from the bottom so a lower selected line moves out before the one above it moves in.
    for (auto it = selected_.rbegin(); it != selected_.rend(); ++it) {
        SwapEntries(*it, *it + 1);
        ++*it;
    }
    caret_ = selected_.front();
    result.refresh = PlaylistKeyResult::Refresh::Rows;
    // The -1 takes in the line that was pushed up above the first moved one.
    result.firstRow = selected_.front() - 1;
    result.lastRow = selected_.back();
    return result;
}

bool PlaylistManagerModel::FollowTrack(bool playlistFollow) {
    if (!playlistFollow || playlist_.currentIndex < 0 || !playlist_.ValidIndex(playlist_.currentIndex)) {
        return false;
    }
    SelectOnly(playlist_.currentIndex);
    return true;
}

}  // namespace tl
