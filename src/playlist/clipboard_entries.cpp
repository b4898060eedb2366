/*
 * Turns clipboard contents into playlist entries. Each listed file path is checked with stat:
 * folders are expanded by ScanFolderRecursive, and files are kept only with a scanned extension.
 * Only when that list yields nothing is the text split into trimmed lines. A line is kept as a URL
 * when it starts with one of four schemes, and is otherwise handled like a listed path.
 */
#include <sys/stat.h>

#include "playlist/folder_scan.h"

namespace tl {

namespace {

// Longest path a pasted file list may name, in characters.
constexpr std::size_t kMaxPastedPathChars = 32767;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes and counts
// as 1. Invalid bytes still count one each.
std::size_t CharacterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// A folder contributes its tree, a file with a scanned extension itself;
// missing paths nothing.
void AddPastedPath(const std::string& path, std::vector<std::string>& out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        std::string folder = path;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        ScanFolderRecursive(folder, out, 0);
    } else if (HasScanExtension(path)) {
        out.push_back(path);
    }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> ClipboardEntriesFrom(const std::vector<std::string>& files,
                                              const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& file : files) {
        // Empty paths and paths over the character limit are skipped without a stat call.
        if (file.empty() || CharacterCount(file) > kMaxPastedPathChars) continue;
        AddPastedPath(file, out);
    }
    if (!out.empty()) return out;

    std::string_view rest = text;
    while (!rest.empty()) {
        // Lines end at CR or at LF, so "a\r\nb" gives "a", an empty line and "b"; the empty line
        // is dropped below as blank.
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        // Spaces and tabs are trimmed on both sides; a line of only blanks was skipped just above.
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        // Schemes compare case-sensitively: "HTTP://..." is taken as a path.
        if (StartsWith(line, "http://") || StartsWith(line, "https://") || StartsWith(line, "mms://") ||
            StartsWith(line, "rtsp://")) {
            out.emplace_back(line);
        } else {
            AddPastedPath(std::string(line), out);
        }
    }
    return out;
}

}  // namespace tl
