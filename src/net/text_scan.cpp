#include "net/text_scan.h"

#include <cassert>
#include <cctype>
#include <climits>
#include <cstdint>

#include "net/web_text.h"

namespace tl {

namespace {

constexpr size_t npos = std::string_view::npos;

std::string Quoted(std::string_view key, std::string_view tail) {
    std::string p;
    p.reserve(key.size() + 2 + tail.size());
    p += '"';
    p += key;
    p += '"';
    p += tail;
    return p;
}

// From `start`, the end of a JSON string: the first quote that is at the
// start or not preceded by a backslash; npos when there is none.
size_t StringEnd(std::string_view text, size_t start) {
    for (size_t i = start; i < text.size(); ++i) {
        i = text.find('"', i);
        if (i == npos) return npos;
        if (i == start || text[i - 1] != '\\') return i;
    }
    return npos;
}

std::string StringFrom(std::string_view text, size_t start) {
    const size_t end = StringEnd(text, start);
    return std::string(text.substr(start, end == npos ? npos : end - start));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// strtol over `text` from `pos` in base 10 or 16: leading white space and a
// sign, digits up to the first other character, clamped to 32 bits. 0 when
// no digit follows.
long long ParseLong(std::string_view text, size_t pos, int base) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (base == 16 && pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        pos + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + 2])))
        pos += 2;
    long long value = 0;
    for (; pos < text.size(); ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value * base + digit;
        if (value > (1LL << 32)) value = 1LL << 32;  // past every 32-bit value; keeps reading digits
    }
    return negative ? -value : value;
}

// Removes each "<" and everything to the next ">", as long as one follows.
std::string RemoveTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == npos) break;
        const size_t gt = text.find('>', lt);
        if (gt == npos) break;
        out.append(text.substr(i, lt - i));
        i = gt + 1;
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

// One pass, left to right: each "&#" whose ";" lies at most 7 bytes after
// the "&" and whose value is 1..65535 becomes that character, and the scan
// resumes at the replacement's start (so a reference the replacement
// completes is decoded too, as in-place replacement would); any other "&"
// is copied and the scan moves one byte on. Linear in the text: the ";" is
// looked for only in the next 7 bytes, and the text is copied once.
void DecodeNumericReferences(std::string& s) {
    if (s.find("&#") == npos) return;
    std::string out;
    out.reserve(s.size());
    // `pending` holds a replacement "&" not yet written: the scan looks at it
    // together with the text after it (at most one byte).
    std::string pending;
    size_t pos = 0;
    // Reads byte k of the virtual text pending + s[pos..].
    auto at = [&](size_t k) -> int {
        if (k < pending.size()) return static_cast<unsigned char>(pending[k]);
        k = k - pending.size() + pos;
        return k < s.size() ? static_cast<unsigned char>(s[k]) : -1;
    };
    for (;;) {
        const int c0 = at(0);
        if (c0 < 0) break;
        if (pending.empty()) {
            // Fast path: copy up to the next "&".
            const size_t amp = s.find('&', pos);
            if (amp == npos) {
                out.append(s, pos, npos);
                break;
            }
            out.append(s, pos, amp - pos);
            pos = amp;
        }
        if (at(0) != '&' || at(1) != '#') {
            // Copy one byte of the virtual text.
            if (!pending.empty()) {
                out += pending[0];
                pending.erase(0, 1);
            } else {
                out += s[pos++];
            }
            continue;
        }
        size_t semi = 0;
        for (size_t k = 2; k <= 7; ++k) {
            const int c = at(k);
            if (c < 0) break;
            if (c == ';') {
                semi = k;
                break;
            }
        }
        long long value = 0;
        if (semi != 0) {
            std::string inner;
            for (size_t k = 2; k < semi; ++k) inner += char(at(k));
            if (!inner.empty() && (inner[0] == 'x' || inner[0] == 'X')) value = ParseLong(inner, 1, 16);
            else value = ParseLong(inner, 0, 10);
        }
        if (semi == 0 || value < 1 || value > 65535) {
            if (!pending.empty()) {
                out += pending[0];
                pending.erase(0, 1);
            } else {
                out += s[pos++];
            }
            continue;
        }
        std::string unit;
        AppendUtf8(unit, char32_t(value));  // a lone surrogate value becomes U+FFFD
        // Drop the reference (semi + 1 bytes of the virtual text).
        size_t drop = semi + 1;
        const size_t fromPending = std::min(drop, pending.size());
        pending.erase(0, fromPending);
        drop -= fromPending;
        pos += drop;
        // The reference was at least four bytes, so nothing is pending now.
        // The replacement can only start a new reference when it is "&" (a
        // value of 38): keep it in front of the rest; otherwise write it.
        if (unit == "&") pending = unit;
        else out += unit;
    }
    out += pending;
    s = std::move(out);
}

}  // namespace

void ReplaceAllResuming(std::string& text, std::string_view from, std::string_view to) {
    assert(!from.empty() && to.size() < from.size());
    if (text.find(from) == npos) return;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    for (;;) {
        const size_t p = text.find(from, i);
        if (p == npos) break;
        out.append(text, i, p - i);
        // The text from p on is now `to` followed by the rest: write `to`
        // over the end of the match and search again from its start.
        i = p + from.size() - to.size();
        text.replace(i, to.size(), to);
    }
    out.append(text, i, npos);
    text = std::move(out);
}

std::string JsonStringValue(std::string_view text, std::string_view key) {
    const std::string pattern = Quoted(key, ":\"");
    const size_t at = text.find(pattern);
    if (at == npos) return {};
    return StringFrom(text, at + pattern.size());
}

int JsonIntValue(std::string_view text, std::string_view key) {
    const std::string pattern = Quoted(key, ":");
    const size_t at = text.find(pattern);
    if (at == npos) return 0;
    const long long v = ParseLong(text, at + pattern.size(), 10);
    return int(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

std::string JsonScalarValue(std::string_view text, std::string_view key) {
    const std::string pattern = Quoted(key, ":");
    const size_t at = text.find(pattern);
    if (at == npos) return {};
    size_t i = at + pattern.size();
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return {};
    if (text[i] == '"') return StringFrom(text, i + 1);
    const size_t end = text.find_first_of(",}]", i);
    return std::string(text.substr(i, end == npos ? npos : end - i));
}

std::string JsonLooseString(std::string_view text, std::string_view key) {
    const std::string pattern = Quoted(key, "");
    const size_t at = text.find(pattern);
    if (at == npos) return {};
    const size_t colon = text.find(':', at + pattern.size());
    if (colon == npos) return {};
    const size_t quote = text.find('"', colon + 1);
    if (quote == npos) return {};
    std::string value = StringFrom(text, quote + 1);
    ReplaceAllResuming(value, "\\n", " ");
    ReplaceAllResuming(value, "\\\"", "\"");
    return value;
}

std::string JsonFirstString(std::string_view text, const std::vector<std::string_view>& keys) {
    for (std::string_view key : keys) {
        std::string value = JsonLooseString(text, key);
        if (!value.empty()) return value;
    }
    return {};
}

namespace {

// From the bracket at `open`, the position of its match; npos when the text
// ends first.
size_t MatchingClose(std::string_view text, size_t open, char opener, char closer) {
    int depth = 1;
    bool inString = false;
    for (size_t j = open + 1; j < text.size(); ++j) {
        const char c = text[j];
        if (c == '"') {
            if (text[j - 1] != '\\') inString = !inString;
        } else if (!inString) {
            if (c == opener) {
                ++depth;
            } else if (c == closer && --depth == 0) {
                return j;
            }
        }
    }
    return npos;
}

}  // namespace

std::vector<std::string_view> JsonObjects(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find('{', pos);
        if (open == npos) break;
        const size_t close = MatchingClose(text, open, '{', '}');
        if (close == npos) break;
        out.push_back(text.substr(open, close - open + 1));
        pos = close + 1;
    }
    return out;
}

std::string_view JsonArrayAt(std::string_view text, size_t position) {
    const size_t open = text.find('[', position);
    if (open == npos) return {};
    const size_t close = MatchingClose(text, open, '[', ']');
    return text.substr(open, close == npos ? npos : close - open + 1);
}

std::string XmlElementText(std::string_view text, std::string_view tag) {
    const size_t start = text.find(std::string("<").append(tag));
    if (start == npos) return {};
    const size_t gt = text.find('>', start);
    if (gt == npos) return {};
    const size_t end = text.find(std::string("</").append(tag).append(">"), gt + 1);
    if (end == npos) return {};
    std::string_view content = text.substr(gt + 1, end - gt - 1);
    if (content.size() > 8) {
        const size_t cdata = content.find("<![CDATA[");
        const size_t last = content.rfind("]]>");
        if (cdata != npos && last != npos && last >= cdata + 9) content = content.substr(cdata + 9, last - cdata - 9);
    }
    std::string s(content);
    ReplaceAllResuming(s, "&amp;", "&");
    ReplaceAllResuming(s, "&lt;", "<");
    ReplaceAllResuming(s, "&gt;", ">");
    ReplaceAllResuming(s, "&quot;", "\"");
    ReplaceAllResuming(s, "&apos;", "'");
    ReplaceAllResuming(s, "&nbsp;", " ");
    DecodeNumericReferences(s);
    return s;
}

namespace {

std::string AttributeWithQuote(std::string_view text, std::string_view name, char quote, bool* found) {
    std::string pattern(name);
    pattern += '=';
    pattern += quote;
    const size_t at = text.find(pattern);
    *found = at != npos;
    if (at == npos) return {};
    const size_t start = at + pattern.size();
    const size_t end = text.find(quote, start);
    if (end == npos) return {};
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::string XmlAttribute(std::string_view text, std::string_view name) {
    bool found = false;
    std::string value = AttributeWithQuote(text, name, '"', &found);
    if (found) return value;
    return AttributeWithQuote(text, name, '\'', &found);
}

std::string XmlAttributeDq(std::string_view text, std::string_view name) {
    bool found = false;
    return AttributeWithQuote(text, name, '"', &found);
}

std::string StripTagsForList(std::string_view text) {
    std::string s = RemoveTags(text);
    ReplaceAllResuming(s, "&nbsp;", " ");
    ReplaceAllResuming(s, "&amp;", "&");
    ReplaceAllResuming(s, "&quot;", "\"");
    ReplaceAllResuming(s, "&apos;", "'");
    ReplaceAllResuming(s, "&lt;", "<");
    ReplaceAllResuming(s, "&gt;", ">");
    const size_t first = s.find_first_not_of(" \n\r\t");
    s.erase(0, first == npos ? s.size() : first);
    // Length in UTF-16 units: characters outside the Basic Multilingual
    // Plane count two.
    size_t units = 0, cut = npos;
    for (size_t pos = 0; pos < s.size();) {
        const size_t at = pos;
        const char32_t cp = NextCodePoint(s, pos);
        const size_t w = cp > 0xFFFF ? 2 : 1;
        if (units + w > 147 && cut == npos) cut = at;
        units += w;
        if (units > 150) {
            s.erase(cut);
            s += "...";
            break;
        }
    }
    return s;
}

std::string HtmlToPlainText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    // "<br" and everything up to the next ">" becomes a line end.
    for (size_t i = 0; i < text.size();) {
        const size_t br = text.find("<br", i);
        const size_t gt = br == npos ? npos : text.find('>', br);
        if (gt == npos) {
            s.append(text.substr(i));
            break;
        }
        s.append(text.substr(i, br - i));
        s += '\n';
        i = gt + 1;
    }
    ReplaceAllResuming(s, "</p>", "\n\n");
    ReplaceAllResuming(s, "</div>", "\n");
    s = RemoveTags(s);
    ReplaceAllResuming(s, "&nbsp;", " ");
    ReplaceAllResuming(s, "&amp;", "&");
    ReplaceAllResuming(s, "&quot;", "\"");
    ReplaceAllResuming(s, "&apos;", "'");
    ReplaceAllResuming(s, "&lt;", "<");
    ReplaceAllResuming(s, "&gt;", ">");
    ReplaceAllResuming(s, "&#39;", "'");
    // Runs of three or more line feeds become two; every line feed gets a
    // carriage return before it unless one is there.
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    int run = 0;
    for (char c : s) {
        if (c == '\n') {
            if (++run > 2) continue;
            if (out.empty() || out.back() != '\r') out += '\r';
        } else {
            run = 0;
        }
        out += c;
    }
    return out;
}

namespace {

void AppendCodePoint(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Four hex digits at `at`; false when they are not there.
bool ReadHex4(std::string_view s, size_t at, unsigned long& value) {
    if (at + 4 > s.size()) return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        value = value * 16 + static_cast<unsigned long>(d);
    }
    return true;
}

}  // namespace

std::string JsonDecodeString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned long cp = 0;
            if (!ReadHex4(raw, i + 1, cp)) {
                out += "\xEF\xBF\xBD";
                break;
            }
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00) {
                unsigned long low = 0;
                if (i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u' && ReadHex4(raw, i + 3, low) &&
                    low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                cp = 0xFFFD;
            }
            if (cp == 0) cp = 0xFFFD;  // no NUL inside a text
            AppendCodePoint(out, cp);
            break;
        }
        default: out += e; break;  // \" \\ \/ and unknown ones
        }
    }
    return out;
}

}  // namespace tl
