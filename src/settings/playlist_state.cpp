// The playlist and the position within its current entry, kept across runs.

#include "settings/settings.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "platform/ini/ini.h"
#include "playlist/playlist.h"

namespace tl {
namespace {

// Used as the read limit for each playlist entry and for LastFile.
constexpr std::size_t kEntryChars = 2047;

bool LoadDocument(ini::Document& d) {
    // The settings path is resolved on first use, before the document is loaded.
    if (SettingsPath().empty()) ResolveSettingsPath();
    return d.Load(SettingsPath());
}

double ParseSeconds(const std::string& text) {
    // Leading blanks and plus signs are skipped because from_chars accepts neither; for example, "
    // +12.5" gives 12.5. Empty, unparsable, infinite or NaN text gives 0.
    std::size_t start = text.find_first_not_of(" \t+");
    if (start == std::string::npos) return 0.0;
    double v = 0.0;
    auto res = std::from_chars(text.data() + start, text.data() + text.size(), v);
    if (res.ec != std::errc() || !std::isfinite(v)) return 0.0;
    return v;
}

std::string Fixed2(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    // Writes two decimals in fixed notation, so 83.456 becomes "83.46"; a failed conversion writes
    // "0".
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// The indices i below `count` whose "Track<i>" key exists, ascending. Only
// the keys present are looked at, so an absurd TrackCount costs nothing.
std::vector<int> PresentTrackIndices(const ini::Document& d, int count) {
    std::set<int> found;
    for (const auto& [key, value] : d.ReadSection("Playlist")) {
        std::string prefix = key.substr(0, 5);
        for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Keys shorter than six characters can hold no index. For example, "TRACK12" gives 12,
        // while "Track" and "Trackx" are skipped.
        if (key.size() < 6 || prefix != "track") continue;  // names compare without case
        const std::string digits = key.substr(5);
        // For example, "Track007" is skipped, so it cannot stand in for Track7.
        if (digits.size() > 1 && digits[0] == '0') continue;  // "Track%d" never has leading zeros
        int index = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || index < 0 || index >= count)
            continue;
        found.insert(index);
    }
    // The set drops duplicates such as Track3 and track3 and returns the indices in ascending
    // order.
    return {found.begin(), found.end()};
}

}  // namespace

void RestorePlaylistState() {
    if (!TheSettings().rememberState) return;
    ini::Document d;
    LoadDocument(d);
    const int count = d.GetInt("State", "TrackCount", 0);
    int current = d.GetInt("State", "CurrentTrack", 0);
    Playlist& pl = ThePlaylist();
    pl.Clear();
    // Gaps and empty values are skipped, so the entries close up, and CurrentTrack then indexes
    // the packed list.
    for (int i : PresentTrackIndices(d, count)) {
        std::string entry = d.GetString("Playlist", "Track" + std::to_string(i), "", kEntryChars);
        if (!entry.empty()) pl.entries.push_back(std::move(entry));
    }
    if (!pl.entries.empty()) {
        // A CurrentTrack outside the restored list falls back to the first entry.
        if (!pl.ValidIndex(current)) current = 0;
    } else {
        // When no entries were restored, LastFile alone becomes a one-item playlist.
        std::string last = d.GetString("State", "LastFile", "", kEntryChars);
        if (last.empty()) return;
        pl.entries.push_back(std::move(last));
        current = 0;
    }
    pl.currentIndex = current;
    // The saved position is applied only when the location opened and is not a live stream.
    if (!OpenLocation(pl.entries[static_cast<std::size_t>(current)]) || TheEngine().isLive) return;
    const double position = ParseSeconds(d.GetString("State", "LastPosition", "0", 32));
    if (position > 0.0) SeekTo(position);
}

bool SavePlaylistState() {
    ini::Document d;
    if (!LoadDocument(d)) return false;
    // The whole Playlist section is cleared first, so entries from a longer earlier playlist do
    // not survive.
    d.WriteSection("Playlist", std::vector<std::string>{});
    const Playlist& pl = ThePlaylist();
    // With remembering off, the state is reset to empty values instead of being left from an
    // earlier run.
    if (!TheSettings().rememberState) {
        d.WriteString("State", "LastFile", "");
        d.WriteString("State", "LastPosition", "0");
        d.WriteString("State", "TrackCount", "0");
        d.WriteString("State", "CurrentTrack", "0");
        return d.Save(SettingsPath());
    }
    d.WriteString("State", "TrackCount", std::to_string(pl.Count()));
    for (std::size_t i = 0; i < pl.entries.size(); ++i) {
        d.WriteString("Playlist", "Track" + std::to_string(i), pl.entries[i]);
    }
    d.WriteString("State", "CurrentTrack", std::to_string(pl.currentIndex));
    // LastFile and LastPosition describe only a valid current entry; otherwise they are blanked.
    if (pl.ValidIndex(pl.currentIndex)) {
        d.WriteString("State", "LastFile", pl.entries[static_cast<std::size_t>(pl.currentIndex)]);
        d.WriteString("State", "LastPosition", Fixed2(CurrentPosition()));
    } else {
        d.WriteString("State", "LastFile", "");
        d.WriteString("State", "LastPosition", "0");
    }
    return d.Save(SettingsPath());
}

}  // namespace tl
