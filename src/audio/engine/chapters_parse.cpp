// Chapter parsers over raw bytes: CHAPTERnnn comments and ID3v2 CHAP frames.
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>

#include "audio/engine/chapters.h"
#include "audio/engine/id3.h"

namespace tl {
namespace {

// Stops at the first non-space or at the end of the text.
void SkipSpaces(std::string_view text, size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
}

// An optionally signed decimal integer after optional blanks; false when
// there are no digits or the number does not fit.
bool ReadInt(std::string_view text, size_t& pos, long long& value) {
    SkipSpaces(text, pos);
    size_t p = pos;
    // from_chars takes no leading '+', so one is stepped over here; a '-' is left to from_chars,
    // so negative values parse.
    if (p < text.size() && text[p] == '+') ++p;
    const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value);
    if (ec != std::errc{}) return false;
    // pos moves past the number only on success; the blanks before it stay skipped either way.
    pos = static_cast<size_t>(end - text.data());
    return true;
}

// A finite decimal number after optional blanks.
bool ReadNumber(std::string_view text, size_t& pos, double& value) {
    SkipSpaces(text, pos);
    size_t p = pos;
    if (p < text.size() && text[p] == '+') ++p;
    const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value,
                                           std::chars_format::general);
    // The general format also parses "inf" and "nan", which are refused here.
    if (ec != std::errc{} || !std::isfinite(value)) return false;
    pos = static_cast<size_t>(end - text.data());
    return true;
}

bool ReadSeparator(std::string_view text, size_t& pos) {
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        return true;
    }
    return false;
}

// Only the text side is upper-cased, so the prefix must be given in capitals; "chapter001" then
// matches "CHAPTER".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

std::string DefaultTitle(long long number) { return "Chapter " + std::to_string(number); }

struct CommentChapter {
    double start = 0.0;
    std::string name;
};

// Applies one "CHAPTERnnn=..." or "CHAPTERnnnNAME=..." entry.
void ApplyCommentEntry(std::string_view entry, std::map<long long, CommentChapter>& chapters) {
    // "CHAPTER002=00:01:30.5" sets chapter 2's start to 90.5 s; "CHAPTER002NAME=Intro" sets its
    // name. A later entry for the same field overwrites an earlier one.
    constexpr std::string_view kPrefix = "CHAPTER";
    if (!StartsWithNoCase(entry, kPrefix)) return;
    size_t pos = kPrefix.size();
    long long number = 0;
    size_t digits = 0;
    while (pos < entry.size() && std::isdigit(static_cast<unsigned char>(entry[pos]))) {
        // A number too long for an int is no chapter.
        if (number > (INT_MAX - 9) / 10) return;
        number = number * 10 + (entry[pos] - '0');
        ++pos;
        ++digits;
    }
    // "CHAPTER=" with no digits and an all-zero number such as "CHAPTER000" are ignored.
    if (digits == 0 || number <= 0) return;
    const std::string_view rest = entry.substr(pos);
    if (StartsWithNoCase(rest, "NAME=")) {
        chapters[number].name = std::string(rest.substr(5));
    } else if (!rest.empty() && rest.front() == '=') {
        chapters[number].start = ParseChapterTime(rest.substr(1));
    }
}

}  // namespace

// Tries three forms in turn, restarting from the first character each time. "1:02:03.5" gives 3600
// + 120 + 3.5 = 3723.5. "2:30" fails the first form at its missing second colon and gives 150 as
// "m:s". Text after the number is not checked.
double ParseChapterTime(std::string_view text) {
    long long h = 0, m = 0;
    double s = 0.0;
    size_t pos = 0;
    // "h:m:s"
    if (ReadInt(text, pos, h) && ReadSeparator(text, pos) && ReadInt(text, pos, m) && ReadSeparator(text, pos) &&
        ReadNumber(text, pos, s)) {
        return static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + s;
    }
    pos = 0;
    // "m:s"
    if (ReadInt(text, pos, m) && ReadSeparator(text, pos) && ReadNumber(text, pos, s))
        return static_cast<double>(m) * 60.0 + s;
    pos = 0;
    if (ReadNumber(text, pos, s)) return s;
    return 0.0;
}

std::vector<Chapter> ParseCommentChapters(const char* data, size_t size) {
    std::map<long long, CommentChapter> byNumber;
    size_t pos = 0;
    // Ends at an empty string or at size; an entry with no closing NUL is cut at size. Null data
    // gives an empty list.
    while (data && pos < size && data[pos] != '\0') {
        size_t end = pos;
        while (end < size && data[end] != '\0') ++end;
        ApplyCommentEntry(std::string_view(data + pos, end - pos), byNumber);
        pos = end + 1;
    }
    std::vector<Chapter> list;
    for (const auto& [number, chapter] : byNumber) {
        // The map yields chapters in ascending number order. Any chapter whose start is not above
        // 0 is dropped, unless it is chapter 1.
        if (!(chapter.start > 0.0) && number != 1) continue;
        list.push_back({chapter.start, chapter.name.empty() ? DefaultTitle(number) : chapter.name});
    }
    return list;
}

std::vector<Chapter> ParseId3Chapters(const uint8_t* data, size_t size) {
    std::vector<Chapter> list;
    const auto layout = id3::ReadLayout(data, size);
    // A block whose layout cannot be read gives no chapters.
    if (!layout) return list;
    id3::ForEachFrame(data, layout->framesStart, layout->end, layout->syncsafeSizes, [&](const id3::Frame& frame) {
        if (frame.id != "CHAP") return true;
        // element id, NUL, start time, end time, start offset, end offset
        size_t idEnd = 0;
        while (idEnd < frame.size && frame.body[idEnd] != 0) ++idEnd;
        // The body needs the element id's NUL and four 4-byte times after it; a shorter frame is
        // skipped.
        if (frame.size < idEnd + 1 + 16) return true;
        const uint8_t* times = frame.body + idEnd + 1;
        // Big-endian milliseconds: bytes 00 00 EA 60 give 60000 ms, stored as 60.0 s.
        const uint32_t startMs = (uint32_t{times[0]} << 24) | (uint32_t{times[1]} << 16) |
                                 (uint32_t{times[2]} << 8) | uint32_t{times[3]};
        std::string title;
        const size_t subStart = idEnd + 1 + 16;
        // Sub-frames start after the 16 time bytes and use the tag's own size encoding.
        id3::ForEachFrame(frame.body, subStart, frame.size, layout->syncsafeSizes, [&](const id3::Frame& sub) {
            if (sub.id != "TIT2" || sub.size < 2) return true;
            // The first TIT2 ends the search; it is decoded only when its encoding byte is 0 to 3.
            if (sub.body[0] <= 3) title = id3::DecodeText(sub.body, sub.size);
            return false;
        });
        // The default number is this chapter's place among the accepted CHAP frames.
        if (title.empty()) title = DefaultTitle(static_cast<long long>(list.size()) + 1);
        list.push_back({startMs / 1000.0, std::move(title)});
        return true;
    });
    return list;
}

}  // namespace tl
