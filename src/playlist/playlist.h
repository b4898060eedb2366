#pragma once
// The Playlist: the ordered entries (local paths or URLs, UTF-8, duplicates
// allowed) and the current index (-1 when none). GUI thread only; an entry
// is played only through PlayIndex.

#include <string>
#include <vector>

namespace tl {

struct Playlist {
    std::vector<std::string> entries;
    int currentIndex = -1;

    int Count() const { return static_cast<int>(entries.size()); }
    bool ValidIndex(int i) const { return i >= 0 && i < Count(); }
    void Clear() { entries.clear(); currentIndex = -1; }
};

// The process's playlist.
Playlist& ThePlaylist();

}  // namespace tl
