/*
 * Reads and writes playlist files and parses playlist text fetched for streams. ReadPlaylistFile
 * picks ReadPls or ReadM3u by extension. Both decode each line with DecodePlaylistLine, drop lines
 * holding control characters, and hand the rest to AppendEntry, which resolves them against the
 * playlist's folder and expands folders into scanned trees. WritePlaylistFile writes a BOM, an
 * #EXTM3U header and CRLF lines, and replaces the target atomically. FirstStreamOfPlaylistText and
 * ReadStationList look up PLS keys in a lower-cased copy, or else scan M3U lines.
 */
#include "playlist/playlist_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "playlist/folder_scan.h"
#include "playlist/text_decoding.h"

namespace tl {

namespace {

// fgets with a buffer of this size: a line is at most 4095 bytes, a longer
// one is read as several lines.
constexpr int kLineBufferBytes = 4096;
// PLS keys File1 .. File1000 are read.
constexpr int kMaxPlsEntries = 1000;
// Longest PLS value taken, in characters.
constexpr std::size_t kMaxPlsValueChars = 4095;
// ReadStationList takes PLS entries 1 .. 20, and at most this many M3U
// entries (a station's playlist names a few streams).
constexpr int kMaxStationListPlsEntries = 20;
constexpr size_t kMaxStationListM3uEntries = 1000;

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only A-Z change, so non-ASCII bytes pass through and a lowered copy keeps the original's length
// and byte offsets.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Returns false when the text is shorter than the prefix.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A string of only blanks gives an empty view.
std::string_view TrimLeft(std::string_view s, std::string_view blanks) {
    const auto first = s.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view TrimRight(std::string_view s, std::string_view blanks) {
    const auto last = s.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Keeps the trailing separator: "lists/a.m3u" gives "lists/". Without a separator the result is
// empty, so entries stay relative paths.
std::string BaseFolderOf(const std::string& path) {
    const auto sep = path.find_last_of("\\/");
    return sep == std::string::npos ? std::string{} : path.substr(0, sep + 1);
}

// A decoded line holding control characters other than tab is not a path or
// URL anyone wrote (binary data given a playlist's name).
bool HasControlCharacters(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t') return true;
    }
    return false;
}

// The entry the line names, appended to out: a folder is replaced by its
// scanned tree, anything else is taken without an existence check.
void AppendEntry(const std::string& baseFolder, const std::string& line, std::vector<std::string>& out) {
    std::string entry = ResolvePlaylistEntry(baseFolder, line);
    struct stat st;
    // URLs skip stat. stat follows links, so a link to a folder is scanned like the folder itself.
    if (!StartsWithNoCase(entry, "http://") && !StartsWithNoCase(entry, "https://") &&
        !StartsWithNoCase(entry, "ftp://") && stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
        ScanFolderRecursive(entry, out, 0);
        return;
    }
    // Missing files are kept as they are.
    out.push_back(std::move(entry));
}

std::vector<std::string> ReadM3u(const std::string& path) {
    std::vector<std::string> out;
    // A FIFO or device named like a playlist is never opened for reading.
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0) return out;
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return out;
    }
    const std::string base = BaseFolderOf(path);

    unsigned char bom[3] = {};
    // Only a full three-byte UTF-8 BOM is consumed. Shorter files and any other start are rewound
    // and read from byte 0.
    if (std::fread(bom, 1, 3, file.get()) != 3 || bom[0] != 0xEF || bom[1] != 0xBB || bom[2] != 0xBF) {
        std::rewind(file.get());
    }
    char buffer[kLineBufferBytes];
    // fgets stops at a newline or after 4095 bytes, so each piece of an over-long line is handled
    // as a line of its own.
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        // A NUL ends the line's text, as it does for any C string.
        std::string_view line(buffer);
        line = TrimLeft(line, " \t");
        line = TrimRight(line, "\t\n\r ");
        // Comment and directive lines such as #EXTINF are skipped.
        if (line.empty() || line.front() == '#') continue;
        std::optional<std::string> decoded = playlist_detail::DecodePlaylistLine(line);
        // Lines that fail to decode, or that decode to control characters, are dropped and reading
        // goes on.
        if (!decoded || HasControlCharacters(*decoded)) continue;
        AppendEntry(base, *decoded, out);
    }
    return out;
}

std::vector<std::string> ReadPls(const std::string& path) {
    std::vector<std::string> out;
    ini::Document doc;
    struct stat st;
    // stat rejects FIFOs and devices before the INI loader opens the file.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !doc.Load(path)) return out;
    const std::string base = BaseFolderOf(path);
    for (int i = 1; i <= kMaxPlsEntries; ++i) {
        const std::string key = "File" + std::to_string(i);
        const std::string value = doc.GetString("playlist", key, {}, kMaxPlsValueChars);
        // With File1, File2 and File4 present, only two entries are read.
        if (value.empty()) break;  // numbering gap: reading stops
        std::optional<std::string> decoded = playlist_detail::DecodePlaylistLine(value);
        // A value that fails decoding is skipped without ending the numbering.
        if (!decoded || HasControlCharacters(*decoded)) continue;
        AppendEntry(base, *decoded, out);
    }
    return out;
}

// Lines split at LF with leading spaces and tabs and trailing spaces, tabs
// and CR removed.
template <class Fn>
void ForEachTrimmedLine(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        // Splits at LF only; a CR before it is removed by the trailing trim.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = TrimRight(TrimLeft(line, " \t"), " \t\r");
        // The callback returns false to stop the scan early.
        if (!fn(line)) return;
    }
}

// The PLS value after `key` ("file3=") in the lower-cased copy: the original
// text up to CR or LF, trimmed of spaces and tabs.
std::string PlsValue(std::string_view text, const std::string& lower, const std::string& key) {
    // Takes the first match anywhere in the text, not only at a line start. Offsets in the
    // lower-cased copy equal those in the original text.
    const auto at = lower.find(key);
    if (at == std::string::npos) return {};
    std::string_view value = text.substr(at + key.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    value = TrimRight(TrimLeft(value, " \t"), " \t");
    // A value that fails decoding gives an empty string, which callers treat as absent.
    return playlist_detail::DecodePlaylistLine(value).value_or(std::string{});
}

}  // namespace

bool IsPlaylistFile(std::string_view path) {
    // ExtensionOf lower-cases ASCII, so ".M3U" and ".Pls" also match.
    const std::string ext = ExtensionOf(path);
    return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

std::string ResolvePlaylistEntry(const std::string& baseFolder, const std::string& line) {
    // URLs are returned unchanged, with the scheme matched in any case.
    if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://") ||
        StartsWithNoCase(line, "ftp://")) {
        return line;
    }
    std::string entry = line;
    for (char& c : entry) {
        if (c == '\\') c = '/';
    }
    if (!entry.empty() && entry.front() == '/') return entry;
    std::string base = baseFolder;
    for (char& c : base) {
        if (c == '\\') c = '/';
    }
    // Relative entries are prefixed with the base folder: base "/music/" and line "sub\\a.mp3"
    // give "/music/sub/a.mp3".
    return base + entry;
}

std::vector<std::string> ReadPlaylistFile(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    // A path with no extension reads nothing. Every extension except ".pls" is read as M3U.
    if (ext.empty()) return {};
    if (ext == ".pls") return ReadPls(path);
    return ReadM3u(path);
}

void AppendOpenedPath(std::vector<std::string>& list, const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder ("Open with" in a file manager) plays as Add Folder does.
        std::string folder = path;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::vector<std::string> tree = SortedFolderTree(folder);
        list.insert(list.end(), tree.begin(), tree.end());
        return;
    }
    // A plain file is appended without an existence check.
    if (!IsPlaylistFile(path)) {
        list.push_back(path);
        return;
    }
    std::vector<std::string> entries = ReadPlaylistFile(path);
    // An empty list takes the entries by move instead of inserting them one by one.
    if (list.empty()) {
        list = std::move(entries);
    } else {
        list.insert(list.end(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
    }
}

bool WritePlaylistFile(const std::string& path, const std::vector<std::string>& entries) {
    // Reserves 3 bytes for the BOM, 9 for "#EXTM3U\r\n", and each entry plus its CRLF.
    std::size_t size = 3 + 9;
    for (const std::string& e : entries) size += e.size() + 2;
    std::string text;
    text.reserve(size);
    text += "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const std::string& e : entries) {
        // A line break inside an entry would turn into entries of its own.
        if (e.find_first_of("\r\n") == std::string::npos) {
            text += e;
        } else {
            // Each CR or LF becomes a space: "a\nb" is written as "a b".
            for (char c : e) text += (c == '\r' || c == '\n') ? ' ' : c;
        }
        text += "\r\n";
    }
    // Resolve a link so that saving over it writes the file it names.
    std::string target = path;
    // realpath fails when the file does not exist yet, and the given path is used then.
    if (char* real = realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    return ini::WriteFileAtomically(target, text, 0644);
}

bool IsPlaylistUrl(std::string_view url) {
    std::string lower = AsciiLowerCopy(url);
    lower = lower.substr(0, lower.find('?'));
    return IsPlaylistFile(lower);
}

bool IsHlsPlaylistText(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    // After an optional BOM and leading whitespace the text must start with #EXTM3U.
    if (first == std::string_view::npos || text.substr(first, 7) != "#EXTM3U") return false;
    for (size_t at = text.find("#EXT-X-"); at != std::string_view::npos; at = text.find("#EXT-X-", at + 1)) {
        size_t lineStart = at;
        while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
        // The #EXT-X- tag counts only at a line start, with spaces or tabs allowed before it.
        if (lineStart == 0 || text[lineStart - 1] == '\n' || text[lineStart - 1] == '\r') return true;
    }
    return false;
}

std::string FirstStreamOfPlaylistText(std::string_view text) {
    // HLS text yields no stream URL.
    if (IsHlsPlaylistText(text)) return {};
    const std::string lower = AsciiLowerCopy(text);
    if (text.size() > 9 && lower.find("[playlist]") != std::string::npos &&
        lower.find("file1=") != std::string::npos) {
        return PlsValue(text, lower, "file1=");
    }
    std::string result;
    ForEachTrimmedLine(text, [&](std::string_view line) {
        // Takes the first non-comment line longer than 3 characters that starts with "http"
        // (case-sensitive); decoding failure leaves the result empty.
        if (!line.empty() && line.front() != '#' && line.size() > 3 && StartsWith(line, "http")) {
            result = playlist_detail::DecodePlaylistLine(line).value_or(std::string{});
            return false;
        }
        return true;
    });
    if (!result.empty()) return result;
    if (StartsWith(text, "http")) {
        const std::string_view url = text.substr(0, text.find_first_of("\r\n \t"));
        // The URL runs up to the first CR, LF, space or tab.
        return playlist_detail::DecodePlaylistLine(url).value_or(std::string{});
    }
    return {};
}

std::vector<StationListEntry> ReadStationList(std::string_view text) {
    std::vector<StationListEntry> stations;
    const std::string lower = AsciiLowerCopy(text);
    if (text.size() > 9 && lower.find("[playlist]") != std::string::npos) {
        for (int i = 1; i <= kMaxStationListPlsEntries; ++i) {
            const std::string number = std::to_string(i);
            std::string url = PlsValue(text, lower, "file" + number + "=");
            // Unlike ReadPls, a missing FileN is skipped and the scan continues up to entry 20.
            if (url.empty()) continue;  // gaps are skipped
            std::string name = PlsValue(text, lower, "title" + number + "=");
            if (name.empty()) name = "Stream " + number;
            stations.push_back({std::move(name), std::move(url)});
        }
        // PLS text with no File keys falls through to the M3U scan.
        if (!stations.empty()) return stations;
    }
    std::string pendingName;
    ForEachTrimmedLine(text, [&](std::string_view line) {
        if (line.size() > 7 && StartsWith(line, "#EXTINF:")) {
            const auto comma = line.find(',');
            pendingName = comma == std::string_view::npos
                              ? std::string{}
                              : playlist_detail::DecodePlaylistLine(line.substr(comma + 1)).value_or(std::string{});
            return true;
        }
        // Other comments and lines shorter than 4 characters are ignored.
        if (line.empty() || line.front() == '#' || line.size() < 4) return true;
        if (stations.size() >= kMaxStationListM3uEntries) return false;
        if (StartsWith(line, "http")) {
            // Unnamed streams are numbered by position: the third station becomes "Stream 3".
            std::string name = pendingName.empty() ? "Stream " + std::to_string(stations.size() + 1) : pendingName;
            std::string url = playlist_detail::DecodePlaylistLine(line).value_or(std::string{});
            if (!url.empty()) stations.push_back({std::move(name), std::move(url)});
            // The pending title is used once, even when the URL failed to decode.
            pendingName.clear();
        }
        return true;
    });
    return stations;
}

}  // namespace tl
