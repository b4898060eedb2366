/*
 * Parses stream metadata: ICY-style key='value'; text, artist and title strings, and lists of
 * NUL-terminated strings such as tag lists and HTTP headers. GetMetaValue and SplitStreamTitle
 * work on a single text. ListValue, HeaderValue and StringListLength walk a list that ends at an
 * empty string, the first two through ForEachString. Keys match case-sensitively in GetMetaValue
 * and without regard to case in the list functions.
 */
#include "audio/engine/stream_meta.h"

#include <cctype>

namespace tl {
namespace {

// Lengths must match first; then each byte pair is compared through std::tolower.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Calls visit(entry) for each NUL-terminated string until an empty one or
// the end of the buffer; an unterminated last string is cut at `size`.
template <class Visit>
void ForEachString(const char* data, size_t size, Visit visit) {
    if (!data) return;
    size_t pos = 0;
    // An empty string, a NUL where a string would start, ends the walk. pos = end + 1 may pass
    // size, which also ends it.
    while (pos < size && data[pos] != '\0') {
        size_t end = pos;
        while (end < size && data[end] != '\0') ++end;
        visit(std::string_view(data + pos, end - pos));
        pos = end + 1;
    }
}

// Text after `marker` up to the next double quotation mark (or the end).
std::string QuotedAfter(std::string_view text, size_t markerEnd) {
    const size_t close = text.find('"', markerEnd);
    // With no closing quote, substr up to npos takes the rest of the text.
    return std::string(text.substr(markerEnd, close == std::string_view::npos ? close : close - markerEnd));
}

}  // namespace

std::string GetMetaValue(std::string_view metadata, std::string_view key) {
    const std::string apostropheKey = std::string(key) + "='";
    // Example: "StreamTitle='A - B';StreamUrl='';" with key "StreamTitle" gives "A - B". find
    // takes the first occurrence, even one inside a longer key's name.
    if (size_t at = metadata.find(apostropheKey); at != std::string_view::npos) {
        const size_t start = at + apostropheKey.size();
        const size_t close = metadata.find("';", start);
        if (close != std::string_view::npos) return std::string(metadata.substr(start, close - start));
        // No terminator: the rest of the text when it ends with an apostrophe.
        if (metadata.size() > start && metadata.back() == '\'')
            return std::string(metadata.substr(start, metadata.size() - 1 - start));
        // With neither "';" nor a final apostrophe the result is empty, and the double-quoted form
        // is not tried.
        return {};
    }
    const std::string quoteKey = std::string(key) + "=\"";
    // Tried only when no key=' form is present; an unclosed quote gives empty.
    if (size_t at = metadata.find(quoteKey); at != std::string_view::npos) {
        const size_t start = at + quoteKey.size();
        const size_t close = metadata.find('"', start);
        if (close != std::string_view::npos) return std::string(metadata.substr(start, close - start));
    }
    return {};
}

ArtistTitle SplitStreamTitle(std::string_view text) {
    ArtistTitle result;
    constexpr std::string_view kTextMarker = " - text=\"";
    constexpr std::string_view kTitleMarker = "title=\"";
    constexpr std::string_view kArtistMarker = "artist=\"";
    // The size test equals the marker's length. Example: "Band - text=\"Song\"" gives artist
    // "Band" and title "Song"; "title=\"Song\" artist=\"Band\"" reads both markers.
    if (size_t at; text.size() >= 9 && (at = text.find(kTextMarker)) != std::string_view::npos) {
        result.artist = std::string(text.substr(0, at));
        result.title = QuotedAfter(text, at + kTextMarker.size());
    } else if (size_t t = text.find(kTitleMarker); t != std::string_view::npos) {
        result.title = QuotedAfter(text, t + kTitleMarker.size());
        if (size_t a = text.find(kArtistMarker); a != std::string_view::npos)
            result.artist = QuotedAfter(text, a + kArtistMarker.size());
    }
    if (result.artist.empty() && result.title.empty()) {
        // Also reached when a marker form yields two empty fields. Example: "A - B - C" splits at
        // the first dash, giving artist "A" and title "B - C".
        if (size_t dash = text.find(" - "); dash != std::string_view::npos) {
            result.artist = std::string(text.substr(0, dash));
            result.title = std::string(text.substr(dash + 3));
        } else {
            result.title = std::string(text);
        }
    }
    return result;
}

std::string ListValue(const char* data, size_t size, std::string_view key) {
    std::string value;
    bool found = false;
    ForEachString(data, size, [&](std::string_view entry) {
        // The entry must be longer than the key, with '=' right after it, and the first match
        // wins. Example: key "title" with "TITLE=Song" gives "Song", and "TITLE=" gives empty.
        if (found || entry.size() <= key.size() || entry[key.size()] != '=') return;
        if (!EqualsNoCase(entry.substr(0, key.size()), key)) return;
        value = std::string(entry.substr(key.size() + 1));
        found = true;
    });
    return value;
}

std::string HeaderValue(const char* data, size_t size, std::string_view name) {
    // Every header is visited; a repeated header gives its last value.
    std::string value;
    ForEachString(data, size, [&](std::string_view line) {
        if (line.size() <= name.size() || line[name.size()] != ':') return;
        if (!EqualsNoCase(line.substr(0, name.size()), name)) return;
        std::string_view rest = line.substr(name.size() + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // Example: "icy-name:  Radio\r\n" with the name "ICY-NAME" gives "Radio"; leading spaces
        // are skipped and the value stops at CR or LF.
        const size_t cut = rest.find_first_of("\r\n");
        value = std::string(rest.substr(0, cut));
    });
    return value;
}

// Returns the bytes up to and including the list's closing NUL, or `limit` when none lies in
// range. Example: "a\0b\0\0" gives 5.
size_t StringListLength(const char* data, size_t limit) {
    if (!data) return 0;
    size_t pos = 0;
    while (pos < limit) {
        if (data[pos] == '\0') return pos + 1;  // the empty string ends the list
        while (pos < limit && data[pos] != '\0') ++pos;
        if (pos < limit) ++pos;  // past this string's NUL
    }
    return limit;
}

}  // namespace tl
