/*
 * Percent-encodes text for URLs and checks URLs that arrive from outside. UrlEncodeQuery and
 * UrlEncodeStrict share EncodeBytes, which works on raw bytes and differs only in what a space
 * becomes. UrlEncodeForm instead walks code points with NextCodePoint and re-encodes each one with
 * AppendUtf8, so an invalid input byte comes out as an encoded U+FFFD. IsAbsoluteWebUrl does not
 * use the encoders.
 */
#include "net/url_encode.h"

#include <cctype>

#include "net/web_text.h"

namespace tl {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Reserves three output bytes per input byte, the size when every byte is escaped; e.g. "a b/"
// with space "+" gives "a+b%2F".
std::string EncodeBytes(std::string_view text, const char* space) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (Unreserved(c)) out += char(c);
        else if (c == ' ') out += space;
        else AppendEscaped(out, c);
    }
    return out;
}

}  // namespace

std::string UrlEncodeForm(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = NextCodePoint(text, pos);
        if (cp < 0x80 && Unreserved(static_cast<unsigned char>(cp))) {
            out += char(cp);
            continue;
        }
        if (cp == U' ') {
            out += '+';
            continue;
        }
        // Each character that is not unreserved is re-encoded. U+00E9 gives "%C3%A9", and a stray
        // invalid byte arrives as U+FFFD and gives "%EF%BF%BD". U+1F600 gives that same sequence
        // twice, once per UTF-16 unit.
        std::string bytes;
        AppendUtf8(bytes, cp > 0xFFFF ? U'\uFFFD' : cp);
        const int units = cp > 0xFFFF ? 2 : 1;
        for (int u = 0; u < units; ++u)
            for (unsigned char b : bytes) AppendEscaped(out, b);
    }
    return out;
}

std::string UrlEncodeQuery(std::string_view text) { return EncodeBytes(text, "+"); }

std::string UrlEncodeStrict(std::string_view text) { return EncodeBytes(text, "%20"); }

bool IsAbsoluteWebUrl(std::string_view url) {
    size_t rest = 0;
    // Compares the lowered bytes of the URL with a lower-case prefix and records the prefix length
    // in rest, where the authority starts.
    auto startsNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        rest = prefix.size();
        return true;
    };
    if (!startsNoCase("http://") && !startsNoCase("https://")) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    // The authority up to the path: a host must be there (user info and a
    // port may go with it).
    std::string_view authority = url.substr(rest);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        // A bracketed host needs its ']' and at least one character inside; "[]" fails because
        // close is 1.
        return close != std::string_view::npos && close > 1;
    }
    authority = authority.substr(0, authority.find(':'));
    return !authority.empty();
}

}  // namespace tl
