/*
 * Checks the helpers that turn bytes from outside the program into valid UTF-8. DecodeOutsideText
 * picks one decoding for the whole text, while DisplayForm keeps each valid sequence and shows an
 * undefined byte as escaped text. OneLine flattens text to a single line within a character limit,
 * and CutChars cuts text by characters. Each table case goes through both decoders, and their
 * outputs are also checked with IsValidUtf8.
 */
#include "text/outside_text.h"

#include <gtest/gtest.h>

namespace tl::text {
namespace {

// One input, with the expected result of each decoder; the name becomes the test name.
struct Case {
    const char* name;
    std::string in;
    std::string decoded;  // DecodeOutsideText
    std::string display;  // DisplayForm
};

// "\xC3\xA9" is é in UTF-8, "\xE9" é in Windows-1252.
const Case kCases[] = {
    {"ascii", "Song", "Song", "Song"},
    {"utf8", "Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"latin1", "Caf\xE9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"cp1252 quotes", "\x93Hi\x94 \x80", "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC",
     "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC"},
    // Text: one rule for the whole text. Names: each valid sequence stays.
    {"mixed", "\xC3\xA9-\xE9", "\xC3\x83\xC2\xA9-\xC3\xA9", "\xC3\xA9-\xC3\xA9"},
    {"undefined byte", "a\x81z", "a\xEF\xBF\xBDz", "a\\x81z"},
    {"truncated sequence", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A", "ab\xC3\xA2\xE2\x80\x9A"},
    {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
};

class OutsideText : public ::testing::TestWithParam<Case> {};

TEST_P(OutsideText, DecodesToValidUtf8) {
    const Case& c = GetParam();
    EXPECT_EQ(DecodeOutsideText(c.in), c.decoded);
    EXPECT_EQ(DisplayForm(c.in), c.display);
    EXPECT_TRUE(IsValidUtf8(DecodeOutsideText(c.in)));
    EXPECT_TRUE(IsValidUtf8(DisplayForm(c.in)));
}

// Blanks in case names become underscores, because gtest parameter names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bytes, OutsideText, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(OneLine, ControlsBecomeSingleBlanksAndLengthIsCut) {
    // Each run of control characters and blanks becomes a single blank, and the runs at both ends
    // are removed.
    EXPECT_EQ(OneLine("\r\n  Band\x01\x02 -\tSong\x7F\xC2\x85 "), "Band - Song");
    EXPECT_EQ(OneLine("Caf\xE9\nBar"), "Caf\xC3\xA9 Bar");  // never invalid UTF-8
    // The limit counts characters, so two two-byte characters keep four bytes.
    EXPECT_EQ(OneLine("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");  // characters, not bytes
    // A cut can leave a trailing blank, because the first three characters are kept as they are.
    EXPECT_EQ(OneLine("ab cd", 3), "ab ");
    EXPECT_EQ(OneLine("\x01\x02\x03"), "");

    std::string flood;
    while (flood.size() < 4000) flood += "la\x01\r\n";
    const std::string line = OneLine(flood, 1000);
    // The result is all ASCII, so the 1000-character limit gives exactly 1000 bytes.
    EXPECT_EQ(line.size(), 1000u);
    EXPECT_EQ(line.substr(0, 9), "la la la ");
}

TEST(CutChars, NeverSplitsASequence) {
    // A limit of 2 keeps the multi-byte character whole instead of splitting it.
    EXPECT_EQ(CutChars("a\xE2\x82\xAC" "b", 2), "a\xE2\x82\xAC");
    EXPECT_EQ(CutChars("abc", kNoLimit), "abc");
}

}  // namespace
}  // namespace tl::text
