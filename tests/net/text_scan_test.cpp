/*
 * Checks the scanners that pull values out of JSON and XML text by searching rather than parsing.
 * They find a key's string, number or scalar, an XML attribute or an element's text with its
 * entities decoded, split out top-level objects and bracketed arrays, strip tags for a list line,
 * turn HTML into CRLF text and decode JSON escapes. Table cases carry a label that is printed when
 * a case fails. A small in-place decoder written here sets the rule for numeric references, and a
 * pseudo-random sweep holds XmlElementText's decoding to it.
 */
#include "net/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "net/web_text.h"

namespace tl {
namespace {

// `scan` takes text and key and returns a string, so every scanner in the table has that shape.
struct ScanCase {
    const char* what;
    std::string (*scan)(std::string_view, std::string_view);
    const char* text;
    const char* key;
    const char* expected;
};

// Wraps JsonIntValue so its cases fit the table. An absent key or a quoted number gives 0, and a
// value too large for an int is clamped to 2147483647.
std::string Int(std::string_view text, std::string_view key) { return std::to_string(JsonIntValue(text, key)); }

// The cases show each scanner's rules. JsonStringValue needs the quote right after the colon and
// keeps escapes raw. JsonScalarValue keeps trailing blanks. JsonLooseString skips blanks, turns \n
// into a space and \" into a quote, and after a non-string value takes the next quoted string,
// here the key "m". XmlAttribute matches a name at the end of a longer one ("xtext") and does not
// fall back to single quotes when a double quote is left open.
const ScanCase kScans[] = {
    {"string value", JsonStringValue, R"({"name":"Jazz FM","url":"x"})", "name", "Jazz FM"},
    {"blank after colon finds nothing", JsonStringValue, R"({"name": "Jazz"})", "name", ""},
    {"empty string", JsonStringValue, R"({"name":"","b":"c"})", "name", ""},
    {"escaped quote kept raw", JsonStringValue, R"({"name":"Say \"hi\" now"})", "name", R"(Say \"hi\" now)"},
    {"escapes not decoded", JsonStringValue, R"({"n":"a\nb\u00e9"})", "n", R"(a\nb\u00e9)"},
    {"unclosed runs to end", JsonStringValue, R"({"n":"abc)", "n", "abc"},
    {"first occurrence wins", JsonStringValue, R"([{"n":"one"},{"n":"two"}])", "n", "one"},
    {"key is case-sensitive", JsonStringValue, R"({"Name":"x"})", "name", ""},
    {"int", Int, R"({"bitrate":128,"x":1})", "bitrate", "128"},
    {"int after blanks", Int, "{\"bitrate\": \t 64}", "bitrate", "64"},
    {"int negative", Int, R"({"v":-12x})", "v", "-12"},
    {"int of a string is 0", Int, R"({"bitrate":"128"})", "bitrate", "0"},
    {"int absent", Int, R"({"x":1})", "bitrate", "0"},
    {"int overflow clamps", Int, R"({"v":99999999999999})", "v", "2147483647"},
    {"scalar number", JsonScalarValue, R"({"id":4521,"n":"x"})", "id", "4521"},
    {"scalar string raw", JsonScalarValue, R"({"id": "ab\"c"})", "id", R"(ab\"c)"},
    {"scalar empty string", JsonScalarValue, R"({"id":"","x":1})", "id", ""},
    {"scalar keeps blanks", JsonScalarValue, R"({"id":12 }")", "id", "12 "},
    {"scalar at end", JsonScalarValue, R"({"id": )", "id", ""},
    {"scalar bare to end", JsonScalarValue, R"({"id":true)", "id", "true"},
    {"loose with blanks", JsonLooseString, R"({"title" : "A\nB \"C\""})", "title", R"(A B "C")"},
    {"loose other escapes stay", JsonLooseString, R"({"t":"a\tb\\c"})", "t", R"(a\tb\\c)"},
    {"loose non-string takes next string", JsonLooseString, R"({"n":5,"m":"next"})", "n", "m"},
    {"loose no colon", JsonLooseString, R"({"n")", "n", ""},
    {"attr double", XmlAttribute, R"(<outline text="Rock" URL='u'/>)", "text", "Rock"},
    {"attr single", XmlAttribute, R"(<outline URL='http://a/b'/>)", "URL", "http://a/b"},
    {"attr unclosed double does not fall back", XmlAttribute, R"(<o a="x a='y'/>)", "a", ""},
    {"attr suffix match", XmlAttribute, R"(<o xtext="s"/>)", "text", "s"},
    {"attr dq ignores single", XmlAttributeDq, R"(<o a='y'/>)", "a", ""},
    {"attr absent", XmlAttribute, R"(<o/>)", "a", ""},
};

TEST(TextScan, KeyAndAttributeScannersFollowTheirRules) {
    for (const ScanCase& c : kScans) EXPECT_EQ(c.scan(c.text, c.key), c.expected) << c.what;
}

// Keys are tried in order and an empty value counts as missing, so "a" is passed over for "B".
// Absent or empty keys give "".
TEST(TextScan, FirstStringTakesTheFirstNonEmptyKey) {
    const std::string text = R"({"a":"","b":"B","c":"C"})";
    EXPECT_EQ(JsonFirstString(text, {"a", "b", "c"}), "B");
    EXPECT_EQ(JsonFirstString(text, {"x", "a"}), "");
}

// Only top-level braces start and end an object. A brace inside a string is skipped, even right
// after an escaped quote, and the unfinished object at the end is dropped, which leaves 2.
TEST(TextScan, ObjectsSplitTopLevelOnly) {
    const std::string text = R"([{"n":"}","o":{"p":1}}, {"n":"b\"{"} ,{"broken":)";
    const auto objects = JsonObjects(text);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], R"({"n":"}","o":{"p":1}})");
    EXPECT_EQ(objects[1], R"({"n":"b\"{"})");
    EXPECT_TRUE(JsonObjects("no braces").empty());
}

// The scan begins at the first '[' at or after the position and stops at its matching ']',
// ignoring brackets inside strings. Unmatched brackets run to the end of the text, and with no '['
// the result is "".
TEST(TextScan, ArrayAtMatchesBracketsFromAPosition) {
    const std::string text = R"({"a":[1,[2]],"hits":[{"n":"]"},{"m":[3]}],"z":0})";
    EXPECT_EQ(JsonArrayAt(text, 0), "[1,[2]]");
    EXPECT_EQ(JsonArrayAt(text, text.find("\"hits\"")), R"([{"n":"]"},{"m":[3]}])");
    EXPECT_EQ(JsonArrayAt("x [1,[2", 0), "[1,[2");
    EXPECT_EQ(JsonArrayAt("no array", 0), "");
}

struct ElementCase {
    const char* what;
    const char* text;
    const char* tag;
    const char* expected;
};

// The open tag is matched as a prefix, so "<titles>" opens the element, but the close must be the
// exact "</title>". CDATA is unwrapped up to its last "]]>" before entities are decoded. Decoding
// repeats where a result forms a new entity ("&amp;amp;" gives "&"). Numeric references are
// decoded only from 1 to 65535 and at most seven characters from '&' to ';'.
const ElementCase kElements[] = {
    {"plain", "<title>Hello</title>", "title", "Hello"},
    {"prefix matches a longer tag", "<titles>x</titles><title>y</title>", "title", "x</titles><title>y"},
    {"attributes skipped", R"(<link rel="a">u</link>)", "link", "u"},
    {"cdata then entities", "<title><![CDATA[A &amp; B]]></title>", "title", "A & B"},
    {"cdata to the last end marker", "<d><![CDATA[x]]>y]]></d>", "d", "x]]>y"},
    {"double escape", "<t>&amp;amp; &amp;lt;</t>", "t", "& <"},
    {"named entities", "<t>&lt;b&gt; &quot;q&quot; &apos;s&apos;&nbsp;e</t>", "t", "<b> \"q\" 's' e"},
    {"numeric hex and decimal", "<t>&#x41;&#66;</t>", "t", "AB"},
    {"numeric to utf-8", "<t>&#233;&#X20AC;</t>", "t", "\xC3\xA9\xE2\x82\xAC"},
    {"numeric above 65535 stays", "<t>&#128512;</t>", "t", "&#128512;"},
    {"numeric too long stays", "<t>&#0000065;</t>", "t", "&#0000065;"},
    {"numeric zero stays", "<t>&#0;</t>", "t", "&#0;"},
    {"numeric resumes at the same place", "<t>&#38;#65;</t>", "t", "A"},
    {"inner tags kept", "<d><p>x</p></d>", "d", "<p>x</p>"},
    {"no end tag", "<t>open", "t", ""},
    {"absent", "<a>b</a>", "t", ""},
};

TEST(TextScan, ElementTextUnwrapsAndDecodes) {
    for (const ElementCase& c : kElements) EXPECT_EQ(XmlElementText(c.text, c.tag), c.expected) << c.what;
}

// The numeric references decoded by replacing in place, each search resuming
// where the last replacement was made: the rule the one-pass decoder keeps.
std::string DecodeReferencesInPlace(std::string s) {
    // `pos` stays where a replacement started, so a '&' produced by a reference can begin the next
    // one. For example "&#38;#65;" becomes "&#65;" and then "A", with both matches at 0.
    size_t pos = 0;
    while ((pos = s.find("&#", pos)) != std::string::npos) {
        const size_t semi = s.find(';', pos);
        // A ';' more than 7 characters past the '&' is left alone: "&#0000065;" spans 9, while
        // "&#x20AC;" and "&#65535;" span exactly 7.
        if (semi == std::string::npos || semi - pos > 7) {
            ++pos;
            continue;
        }
        std::string inner = s.substr(pos + 2, semi - pos - 2);
        const bool hex = !inner.empty() && (inner[0] == 'x' || inner[0] == 'X');
        if (hex) inner.erase(0, 1);
        // strtoll reads only leading digits; with no digits at all, as in "&#x;", it gives 0,
        // which the range check below rejects.
        const long long value = std::strtoll(inner.c_str(), nullptr, hex ? 16 : 10);
        if (value < 1 || value > 65535) {
            ++pos;
            continue;
        }
        std::string unit;
        AppendUtf8(unit, char32_t(value));
        s.replace(pos, semi + 1 - pos, unit);
    }
    return s;
}

// The alphabet repeats '&', '#' and ';' so references, some of them made of other references, turn
// up often; sizeof minus 1 leaves out the terminating NUL.
TEST(TextScan, NumericReferencesDecodeAsInPlaceReplacementWould) {
    // Texts of the characters references are made of, chains of "&#38;"
    // that complete new references among them.
    const char alphabet[] = "&&##x3856;;A- ";
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        // The length, 0 to 23, comes from the seed before the characters are drawn, and the extra
        // step after each text keeps the next length from following the last character.
        const int length = int(seed % 24);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        seed = seed * 1103515245u + 12345u;
        ASSERT_EQ(XmlElementText("<t>" + text + "</t>", "t"), DecodeReferencesInPlace(text)) << text;
    }
    // The chain collapses one reference at a time to "A", and the trailing "&#38" has no ';', so
    // it stays.
    EXPECT_EQ(XmlElementText("<t>&#38;#38;#38;#65;&#38</t>", "t"), "A&#38");
}

// Leading whitespace goes, tags go, entities are decoded until none is left, and &nbsp; becomes a
// space. A tag runs from '<' to the first '>', so "a<b<c>d>e" leaves "ad>e", while a '<' with no
// '>' after it stays.
TEST(TextScan, StripTagsForListMakesOneShortLine) {
    EXPECT_EQ(StripTagsForList("\n\t <p>Rock &amp;amp; <b>roll</b></p>&nbsp;&lt;3"), "Rock & roll <3");
    EXPECT_EQ(StripTagsForList("a<b<c>d>e"), "ad>e");
    EXPECT_EQ(StripTagsForList("x < y"), "x < y");
    const std::string exact(150, 'a');
    EXPECT_EQ(StripTagsForList(exact), exact);
    // The limit is 150 UTF-16 units. One more than that is cut to 147 units followed by "...".
    EXPECT_EQ(StripTagsForList(std::string(151, 'a')), std::string(147, 'a') + "...");
    // Units: a character outside the BMP counts two and is never split.
    std::string astral;
    for (int i = 0; i < 80; ++i) astral += "\xF0\x9F\x8E\xB5";
    std::string cut;
    for (int i = 0; i < 73; ++i) cut += "\xF0\x9F\x8E\xB5";
    // 80 characters outside the BMP make 160 units. The cut keeps 73 of them (146 units), because
    // a 74th would pass 147, and "..." is added.
    EXPECT_EQ(StripTagsForList(astral), cut + "...");
}

// "</p>" and "</div>" each end with a blank line, "<br>" and "<br/>" give one CRLF, and upper-case
// "<BR>" is just removed. The extra "</div>" tags add nothing. Entities are decoded repeatedly,
// and an existing CRLF stays.
TEST(TextScan, HtmlToPlainTextMakesCrLfLines) {
    EXPECT_EQ(HtmlToPlainText("<p>One</p><p>Two</p>"), "One\r\n\r\nTwo\r\n\r\n");
    EXPECT_EQ(HtmlToPlainText("a<br>b<br/>c<BR>d"), "a\r\nb\r\ncd");
    EXPECT_EQ(HtmlToPlainText("x<div>y</div></div></div>z"), "xy\r\n\r\nz");
    EXPECT_EQ(HtmlToPlainText("it&#39;s &amp;amp;\r\nok"), "it's &\r\nok");
}

// "&amp;amp;amp;" shrinks to "&amp;amp;", then to "&amp;", then to "&", because each search
// resumes where the last replacement was made.
TEST(TextScan, ReplaceAllResumingCompletesNewMatches) {
    std::string s = "&amp;amp;amp; x &amp;";
    ReplaceAllResuming(s, "&amp;", "&");
    EXPECT_EQ(s, "& x &");
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

TEST(JsonDecodeString, EscapesBecomeTheirCharacters) {
    const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {R"(Quote \"Radio\")", "Quote \"Radio\""},
        {R"(a\\b\/c)", "a\\b/c"},
        {R"(line\nnext\ttab\r\b\f)", "line\nnext\ttab\r\b\f"},
        {R"(Caf\u00e9 \u20AC)", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {R"(\ud83c\udfb5)", "\xF0\x9F\x8E\xB5"},      // a surrogate pair
        {R"(\ud83c alone)", "\xEF\xBF\xBD alone"},     // a lone high surrogate
        {R"(\udfb5)", "\xEF\xBF\xBD"},                 // a lone low surrogate
        {R"(\u12)", "\xEF\xBF\xBD" "12"},                 // cut short
        {R"(\u0000)", "\xEF\xBF\xBD"},                 // no NUL inside a text
        {R"(\q)", "q"},
        {"end\\", "end\\"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonDecodeString(c.raw), c.decoded) << c.raw;
}

}  // namespace
}  // namespace tl
