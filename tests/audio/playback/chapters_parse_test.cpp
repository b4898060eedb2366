/*
 * Checks how chapter lists are read from three inputs: a single time string, a list of
 * NUL-separated KEY=value comment entries, and an ID3v2 tag of CHAP frames built with
 * id3_builder.h. Each test builds its input in memory, calls the parser and compares each
 * chapter's start in seconds and its title, including default titles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/chapters.h"
#include "id3_builder.h"

namespace tl::test {
namespace {

using namespace std::string_literals;

// Covers h:m:s, m:s and plain seconds, e.g. "1:02:05" is 3600 + 120 + 5 = 3725. Leading spaces are
// skipped and trailing junk ends the number, so "12abc" is 12 and "1:xx" keeps only its first
// field; text, empty input, "inf", "nan" and an overflowing "1e400" give 0, while "-5" stays
// negative.
TEST(ChapterTime, ParsesTheThreeForms) {
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"00:00:00.000", 0.0},   {"00:05:30.500", 330.5}, {"1:02:05", 3725.0}, {"5:30", 330.0},
        {"5:30.25", 330.25},     {"42.5", 42.5},          {"  7", 7.0},         {"12abc", 12.0},
        {"abc", 0.0},            {"", 0.0},               {"inf", 0.0},         {"nan", 0.0},
        {"1:xx", 1.0},           {"1e400", 0.0},          {"-5", -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double got = ParseChapterTime(c.text);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_DOUBLE_EQ(got, c.seconds);
    }
}

// The full size is passed so entries after embedded NULs reach the parser; the s suffix at the
// call sites keeps those NULs in the std::string.
std::vector<Chapter> FromComments(const std::string& list) { return ParseCommentChapters(list.data(), list.size()); }

TEST(CommentChapters, NamesTimesAndDefaultTitles) {
    const auto list = FromComments("CHAPTER001=00:00:00.000\0CHAPTER001NAME=Intro\0CHAPTER002=00:05:30.500\0\0"s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list[0].start, 0.0);
    EXPECT_EQ(list[0].title, "Intro");
    EXPECT_DOUBLE_EQ(list[1].start, 330.5);
    // CHAPTER002 has no NAME entry, so its title is built from its chapter number.
    EXPECT_EQ(list[1].title, "Chapter 2");
}

TEST(CommentChapters, OrderedByNumberDroppingLaterZeroStarts) {
    // Keys match regardless of case and chapters sort by number (1, 2, 3, 10). Chapter3 starts at
    // 0 after earlier chapters and is dropped, TITLE is no chapter key, and the last default title
    // uses the number 10, not the position.
    const auto list = FromComments(
        "chapter10=0:20:00\0Chapter3=0\0CHAPTER2=60\0CHAPTER2name=Two\0CHAPTER1NAME=One\0TITLE=x\0\0"s);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "One");  // number 1 stays even without a time
    EXPECT_DOUBLE_EQ(list[0].start, 0.0);
    EXPECT_EQ(list[1].title, "Two");
    EXPECT_DOUBLE_EQ(list[1].start, 60.0);
    EXPECT_EQ(list[2].title, "Chapter 10");
    EXPECT_DOUBLE_EQ(list[2].start, 1200.0);
}

TEST(CommentChapters, IgnoresMalformedEntries) {
    // Every entry fails: a missing, zero, overflowing or suffixed number, a time of "garbage" or
    // "inf", and a final entry with no value or terminator.
    const auto list = FromComments(
        "CHAPTER=5\0CHAPTER000=5\0CHAPTER99999999999999999999=5\0CHAPTER4X=5\0CHAPTER5=garbage\0"
        "CHAPTER6=inf\0CHAPTER7"s);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ParseCommentChapters(nullptr, 0).empty());
}

// ---- ID3v2 CHAP frames ----

Bytes Tit2(const Bytes& body, int version = 3) { return Frame("TIT2", body, version); }

TEST(Id3Chapters, FrameOrderTitlesAndDefaults) {
    // Runs for versions 3 and 4, so frame sizes are read both big-endian and syncsafe. The
    // top-level TIT2 is no chapter; starts are milliseconds over 1000, e.g. 90500 gives 90.5; the
    // third title is found past a TPE1 sub-frame.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Bytes tag = Tag(version, {
            Frame("TIT2", Latin1Body("Book"), version),
            Frame("CHAP", ChapBody("ch0", 0, 1000, {Tit2(Latin1Body("S\xE9" "ance"), version)}), version),
            Frame("CHAP", ChapBody("ch1", 90500, 1000, {}), version),
            Frame("CHAP", ChapBody("ch2", 30000, 1000, {Frame("TPE1", Latin1Body("x"), version),
                                                        Tit2(TextBody(1, Utf16(u"Wide", false, true)), version)}),
                  version),
        });
        const auto list = ParseId3Chapters(tag.data(), tag.size());
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].title, "S\xC3\xA9" "ance");
        EXPECT_DOUBLE_EQ(list[0].start, 0.0);
        EXPECT_EQ(list[1].title, "Chapter 2");
        EXPECT_DOUBLE_EQ(list[1].start, 90.5);
        EXPECT_EQ(list[2].title, "Wide");  // frame order, not sorted
        EXPECT_DOUBLE_EQ(list[2].start, 30.0);
    }
}

TEST(Id3Chapters, SubFrameRules) {
    const Bytes tag = Tag(3, {
        // A one-byte TIT2 is passed over; the next one counts.
        Frame("CHAP", ChapBody("a", 1000, 0, {Tit2({0}), Tit2(Latin1Body("Second"))})),
        // An unknown encoding ends the search: default title.
        Frame("CHAP", ChapBody("b", 2000, 0, {Tit2(TextBody(9, ToBytes("x"))), Tit2(Latin1Body("Never"))})),
        // Body too short for the four times: skipped.
        Frame("CHAP", Bytes{'c', 0, 1, 2, 3}),
        // Element id without terminator: skipped.
        Frame("CHAP", ToBytes("unterminated")),
        // A sub-frame claiming more than the body holds: no title.
        Frame("CHAP", [] { Bytes b = ChapBody("d", 3000, 0, {Tit2(Latin1Body("Cut"))}); b.resize(b.size() - 2); return b; }()),
    });
    const auto list = ParseId3Chapters(tag.data(), tag.size());
    // Only a, b and d survive, so the default titles come from the position in the result; d keeps
    // its start of 3000 ms = 3.0 s although its title sub-frame is cut.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "Second");
    EXPECT_EQ(list[1].title, "Chapter 2");
    EXPECT_EQ(list[2].title, "Chapter 3");
    EXPECT_DOUBLE_EQ(list[2].start, 3.0);
}

TEST(Id3Chapters, MalformedTagsGiveNoChapters) {
    // Byte 3 is the major version; bytes 10 to 13 hold the CHAP id, so byte 14 is the high byte of
    // its big-endian size and 0x7F there claims far more than the buffer. Twelve bytes stop inside
    // the frame header.
    const Bytes good = Tag(3, {Frame("CHAP", ChapBody("a", 1000, 0, {}))});
    Bytes wrongVersion = good;
    wrongVersion[3] = 2;
    Bytes sizeTooBig = good;
    sizeTooBig[14] = 0x7F;
    for (const Bytes& b : {wrongVersion, sizeTooBig, Bytes{}, Bytes(good.begin(), good.begin() + 12)})
        EXPECT_TRUE(ParseId3Chapters(b.data(), b.size()).empty());
    EXPECT_EQ(ParseId3Chapters(good.data(), good.size()).size(), 1u);
}

}  // namespace
}  // namespace tl::test
