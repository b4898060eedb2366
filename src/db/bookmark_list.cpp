/*
 * Builds the dialog's lists from bookmarks that are already loaded. The constructor formats every
 * display text once and picks the starting filter, and Fill copies the matching bookmarks into
 * shown_ after each filter change. Selection indexes shown_ only. DeleteSelected removes a row
 * from the database first, then from both copies.
 */
#include "db/bookmark_list.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace tl {

namespace {

bool IsUrlText(const std::string& s) { return s.find("://") != std::string::npos; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char keeps bytes above 127 inside std::tolower's valid range; the
        // comparison is byte by byte.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string BookmarkDisplayText(const std::string& path, double seconds) {
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // NaN, infinity, zero and negative positions all become 0, giving "0:00"; fractions are cut,
    // not rounded.
    const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
    char time[48];
    if (total < 3600) {
        std::snprintf(time, sizeof(time), "%ld:%02ld", total / 60, total % 60);
    } else {
        // Example: "/music/a.mp3" at 3725.9 s gives total 3725, so 3725/3600 = 1, (3725/60)%60 = 2
        // and 3725%60 = 5, making "a.mp3 @ 1:02:05".
        std::snprintf(time, sizeof(time), "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    }
    return name + " @ " + time;
}

bool SameLocation(const std::string& a, const std::string& b) {
    // Text containing "://" on either side counts as a URL, so the comparison ignores case.
    if (IsUrlText(a) || IsUrlText(b)) return EqualsNoCase(a, b);
    return a == b;
}

BookmarkListModel::BookmarkListModel(std::vector<Bookmark> all, std::string currentFile)
    : all_(std::move(all)), currentFile_(std::move(currentFile)) {
    for (Bookmark& b : all_) b.display = BookmarkDisplayText(b.path, b.position);
    filter_ = currentFile_.empty() ? kAll : kCurrentFile;
    Fill();
}

void BookmarkListModel::SetFilter(int filter) {
    // Any value other than kCurrentFile becomes kAll.
    filter_ = filter == kCurrentFile ? kCurrentFile : kAll;
    Fill();
}

void BookmarkListModel::Fill() {
    shown_.clear();
    for (const Bookmark& b : all_) {
        if (filter_ == kAll || SameLocation(b.path, currentFile_)) shown_.push_back(b);
    }
    // A refill always moves the selection back to the first line, or to -1 when nothing matches.
    selection_ = shown_.empty() ? -1 : 0;
}

std::vector<std::string> BookmarkListModel::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(shown_.size());
    for (const Bookmark& b : shown_) lines.push_back(b.display);
    return lines;
}

void BookmarkListModel::Select(int line) {
    if (line >= 0 && line < static_cast<int>(shown_.size())) selection_ = line;
}

const Bookmark* BookmarkListModel::Selected() const {
    return selection_ >= 0 && selection_ < static_cast<int>(shown_.size()) ? &shown_[selection_] : nullptr;
}

bool BookmarkListModel::DeleteSelected() {
    const Bookmark* b = Selected();
    if (b == nullptr || !DeleteBookmark(b->id)) return false;
    const int id = b->id;
    std::erase_if(all_, [id](const Bookmark& x) { return x.id == id; });
    shown_.erase(shown_.begin() + selection_);
    if (selection_ >= static_cast<int>(shown_.size())) selection_ = static_cast<int>(shown_.size()) - 1;
    return true;
}

}  // namespace tl
