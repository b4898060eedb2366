#include "db/song_history_list.h"

#include <cstdint>

namespace tl {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms,
// surrogates or values above U+10FFFF), 0 when there is none.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 0x80..0x9F; 0 marks the five bytes the code page leaves out.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

std::string FromWindows1252(std::string_view s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            const uint16_t cp = kCp1252High[c - 0x80];
            AppendUtf8(out, cp != 0 ? cp : 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace

std::string CleanHistoryTitle(std::string_view raw) {
    const std::string text = IsValidUtf8(raw) ? std::string(raw) : FromWindows1252(raw);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += ' ';  // a C1 control character (U+0080 .. U+009F)
            ++i;
        } else {
            out += text[i];
        }
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string SongHistoryLine(const SongHistoryEntry& entry) {
    const std::time_t t = static_cast<std::time_t>(entry.timestamp);
    std::tm local{};
    char when[32] = "";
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
    if (line >= 0 && line < static_cast<int>(entries_.size())) selection_ = line;
}

std::string SongHistoryModel::SelectedTitle() const {
    if (selection_ < 0 || selection_ >= static_cast<int>(entries_.size())) return {};
    return CleanHistoryTitle(entries_[selection_].title);
}

}  // namespace tl
