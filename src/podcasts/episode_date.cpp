/*
 * Turns a feed's publication date into a short "day Mon year" text for the episode list.
 * EpisodeDateText first tries an RFC 822 reading, looking for a day, a month name and a year as
 * three tokens in a row. It then tries an ISO 8601 reading by fixed positions, and last cuts
 * characters from after the first comma. Both readings rebuild the month from kMonths, so "march"
 * and "MAR" both come out as "Mar".
 */
#include "podcasts/episode_date.h"

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "text/outside_text.h"

namespace tl {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An empty token is not digits, so it never counts as a day or a year.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// 0..11 for a month name or its abbreviation ("Mar", "march", "Sept"), -1 otherwise.
int MonthIndex(std::string_view token) {
    // Only the first three letters are compared, so any alphabetic token of three or more letters
    // that starts like a month matches, such as "Sept" or "March".
    if (token.size() < 3) return -1;
    for (const char c : token)
        if (!std::isalpha(static_cast<unsigned char>(c))) return -1;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < 3; ++k)
            same = same && std::tolower(static_cast<unsigned char>(token[k])) ==
                               std::tolower(static_cast<unsigned char>(kMonths[i][k]));
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Runs of spaces, commas, tabs and line breaks separate tokens and never give empty ones: "Tue,  5
// March" gives "Tue", "5", "March".
std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        const size_t start = i;
        while (i < s.size() && !(s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::string Rfc822Date(std::string_view s) {
    const std::vector<std::string_view> t = Tokens(s);
    // Writing the bound as i + 2 < size avoids unsigned underflow with fewer than three tokens.
    // For "Tue, 5 Mar 2024 10:00", i=0 fails on "Tue" and i=1 gives "5 Mar 2024".
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        const std::string_view day = t[i], year = t[i + 2];
        const int month = MonthIndex(t[i + 1]);
        if (!AllDigits(day) || day.size() > 2 || month < 0 || !AllDigits(year)) continue;
        if (year.size() != 2 && year.size() != 4) continue;
        // The day has at most two digits, so stoi cannot overflow, and a leading zero drops out:
        // "05" becomes 5.
        const int d = std::stoi(std::string(day));
        if (d < 1 || d > 31) continue;
        // The year is kept as written, so a two-digit year stays two digits: "5 Mar 24".
        return std::to_string(d) + " " + kMonths[month] + " " + std::string(year);
    }
    return {};
}

std::string IsoDate(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s.remove_prefix(i);
    // Only leading spaces are skipped. After that the year must be at 0..3, the month at 5..6 and
    // the day at 8..9, so "2024-3-5" is rejected.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return {};
    const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return {};
    const int month = std::stoi(std::string(m)), day = std::stoi(std::string(d));
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    return std::to_string(day) + " " + kMonths[month - 1] + " " + std::string(y);
}

}  // namespace

std::string EpisodeDateText(const std::string& pubDate) {
    if (std::string d = Rfc822Date(pubDate); !d.empty()) return d;
    if (std::string d = IsoDate(pubDate); !d.empty()) return d;
    // The fallback needs at least 12 characters after the comma and keeps at most 11 of them,
    // starting two after the comma.
    const size_t comma = pubDate.find(',');
    if (comma == std::string::npos || pubDate.size() <= comma + 12) return {};
    return text::OneLine(text::CutChars(pubDate.substr(comma + 2), 11));
}

}  // namespace tl
