/*
 * DecodeWebText keeps UTF-8 as it is and otherwise reads the bytes as windows-1252. An undefined
 * byte, or a sequence cut short after valid UTF-8, becomes EF BF BD, while overlong forms and
 * encoded surrogates send the text through windows-1252. Every result is checked to be valid
 * UTF-8. Utf8Lossy turns each bad run into one replacement character.
 */
#include "net/web_text.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
};

TEST(WebText, BodiesBecomeValidUtf8) {
    const DecodeCase cases[] = {
        {"utf-8 kept", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"windows-1252", "caf\xE9 \x80 \x96", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93"},
        {"undefined 1252 bytes", "a\x81" "b", "a\xEF\xBF\xBD" "b"},
        {"cut sequence at the end", "\xC3\xA9 ok \xE2\x82", "\xC3\xA9 ok \xEF\xBF\xBD"},
        {"1252 letter at the end", "Caf\xE9", "Caf\xC3\xA9"},
        {"overlong is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const DecodeCase& c : cases) {
        const std::string out = DecodeWebText(c.bytes);
        EXPECT_EQ(out, c.text) << c.what;
        EXPECT_TRUE(IsValidUtf8(out)) << c.what;
    }
}

TEST(WebText, LossyUtf8ReplacesBadRuns) {
    EXPECT_EQ(Utf8Lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Lossy("a\xFF\x80\x80z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace tl
