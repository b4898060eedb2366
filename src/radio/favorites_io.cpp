// Import and export of radio favourites as playlist files.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/paths/paths.h"
#include "net/web_text.h"
#include "platform/ini/ini.h"
#include "radio/radio_dialog_model.h"
#include "radio/station_edit.h"

namespace tl {

namespace {

// Larger files are not favourites lists; they are refused unread.
constexpr off_t kMaxImportBytes = 64 << 20;
// The longest M3U line kept, in bytes. The rest of a longer line is dropped rather than read as a
// new line.
constexpr size_t kMaxLineBytes = 4095;
// PLS entries are numbered from 1, and no more than this many numbers are tried.
constexpr int kMaxPlsEntries = 1000;

// Only the text side is lowered, so the prefix must be given in lower case, as every caller here
// does.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool IsStreamLine(std::string_view line) { return StartsNoCase(line, "http://") || StartsNoCase(line, "https://"); }

bool ReadSmallFile(const std::string& path, std::string& out) {
    struct stat st {};
    // A directory, device or other non-regular file, or a file over 64 MiB, is refused before it
    // is opened, and the import then yields no stations.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImportBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::pair<std::string, std::string>> ReadPls(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    ini::Document doc;
    doc.Parse(text);
    // Numbering stops at the first FileN that is missing or empty, so a gap ends the list. An
    // entry that is not http or https is skipped without ending it, and without a TitleN the URL
    // doubles as the name.
    for (int n = 1; n <= kMaxPlsEntries; ++n) {
        const std::string number = std::to_string(n);
        const std::string url = DecodeWebText(doc.GetString("playlist", "File" + number, "", kMaxLineBytes));
        if (url.empty()) break;
        if (!IsStreamLine(url)) continue;
        std::string name = DecodeWebText(doc.GetString("playlist", "Title" + number, "", 511));
        out.emplace_back(name.empty() ? url : std::move(name), url);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ReadM3u(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    // A UTF-8 byte order mark, such as WriteFavoritesExport writes, is dropped before the first
    // line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string pending;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A line over kMaxLineBytes is cut there, and its remainder up to the newline is skipped
        // with it.
        std::string_view line = text.substr(0, std::min(end, kMaxLineBytes));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        const size_t last = line.find_last_not_of(" \t\r\n");
        line = line.substr(0, last + 1);
        if (line.empty()) continue;
        // A line that is not valid UTF-8 is taken as Windows-1252.
        const std::string decoded = IsValidUtf8(line) ? std::string(line) : Windows1252ToUtf8(line);
        // An #EXTINF line names the next stream with the text after its first comma, so
        // "#EXTINF:-1,Jazz, Live" gives "Jazz, Live". The name stays pending until a stream line
        // uses it, and any other non-comment line drops it.
        if (StartsNoCase(decoded, "#extinf:")) {
            const size_t comma = decoded.find(',');
            if (comma != std::string::npos) {
                const size_t start = decoded.find_first_not_of(" \t", comma + 1);
                pending = start == std::string::npos ? std::string() : decoded.substr(start);
            }
            continue;
        }
        if (decoded[0] == '#') continue;
        if (!IsStreamLine(decoded)) {
            pending.clear();
            continue;
        }
        out.emplace_back(pending.empty() ? decoded : pending, decoded);
        pending.clear();
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadFavoritesImport(const std::string& path) {
    std::string text;
    if (!ReadSmallFile(path, text)) return {};
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only a .pls extension, in any case, picks the PLS reader; every other file, including one
    // with no extension, is read as M3U.
    return ext == ".pls" ? ReadPls(text) : ReadM3u(text);
}

bool WriteFavoritesExport(const std::string& path, const std::vector<RadioFavorite>& favorites) {
    // One line per field: line breaks inside a name or URL would start a
    // new entry.
    auto oneLine = [](std::string s) {
        for (char& c : s)
            if (c == '\r' || c == '\n') c = ' ';
        return s;
    };
    // ReadM3u drops the mark and the carriage returns again, so an exported file can be imported
    // back.
    std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const RadioFavorite& f : favorites) {
        text += "#EXTINF:-1," + oneLine(f.name) + "\r\n";
        text += oneLine(f.url) + "\r\n";
    }
    return paths::WriteFileReplacing(path, text, ".part");
}

}  // namespace tl
