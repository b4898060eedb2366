/*
 * Checks the ID3 reader on tags built byte by byte with id3_builder.h. DecodeText turns one
 * text-frame body into UTF-8, FindFrameText walks a version 3 or 4 tag for one frame id and
 * returns its text or empty, ForEachTagFrame and TagSize expose the same walk and header size, and
 * ParseId3v1 and the genre lookups cover the fixed 128-byte block. Table-driven cases feed
 * parameterized suites so each input reports under its own name.
 */
#include "audio/engine/id3.h"

#include <gtest/gtest.h>

#include "id3_builder.h"

namespace tl::test {
namespace {

// Decode takes a whole text-frame body, encoding byte first; Find takes a complete tag and a frame
// id.
std::string Decode(const Bytes& body) { return id3::DecodeText(body.data(), body.size()); }

std::string Find(const Bytes& tag, const char* id) { return id3::FindFrameText(tag.data(), tag.size(), id); }

// ---- text frame bodies in every encoding ----

struct TextCase {
    const char* name;
    Bytes body;
    std::string expected;
};

class TextDecoding : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextDecoding, GivesUtf8) { EXPECT_EQ(Decode(GetParam().body), GetParam().expected); }

// The first body byte picks the encoding: 0 Latin-1, 1 UTF-16 with a byte-order mark, 2 big-endian
// UTF-16 without one, 3 UTF-8, and other values give empty text. Text ends at the first
// terminator, a lone surrogate or an invalid or overlong UTF-8 byte becomes U+FFFD (EF BF BD), an
// odd trailing byte is dropped, and a single byte after the encoding is too short to hold a mark.
const TextCase kTextCases[] = {
    {"Latin1AccentsBecomeUtf8", TextBody(0, {'C', 'a', 'f', 0xE9}), "Caf\xC3\xA9"},
    {"Latin1TrailingZerosDropped", TextBody(0, {'A', 'b', 0, 0, 0}), "Ab"},
    {"Latin1EndsAtFirstZero", TextBody(0, {'R', 'o', 'c', 'k', 0, 'P', 'o', 'p'}), "Rock"},
    {"Utf16LittleEndianMark", TextBody(1, Utf16(u"Hi\u00e9", false, true)), "Hi\xC3\xA9"},
    {"Utf16BigEndianMark", TextBody(1, Utf16(u"Hi\u00e9", true, true)), "Hi\xC3\xA9"},
    {"Utf16TrailingZeroPairsDropped", TextBody(1, Utf16(std::u16string(u"Ok") + u'\0' + u'\0', false, true)), "Ok"},
    {"Utf16SurrogatePair", TextBody(1, Utf16(u"\U0001F600", false, true)), "\xF0\x9F\x98\x80"},
    {"Utf16UnpairedSurrogateReplaced", TextBody(1, Utf16(std::u16string(1, char16_t(0xD800)) + u"x", false, true)),
     "\xEF\xBF\xBDx"},
    {"Utf16OddByteIgnored", TextBody(1, [] { Bytes b = Utf16(u"Ab", false, true); b.push_back('c'); return b; }()),
     "Ab"},
    {"Utf16WithoutRoomForMark", TextBody(1, {0xFF}), ""},
    {"Utf16BigEndianWithoutMark", TextBody(2, Utf16(u"Zo\u00eb", true, false)), "Zo\xC3\xAB"},
    {"Utf8Unchanged", TextBody(3, ToBytes("na\xC3\xAFve")), "na\xC3\xAFve"},
    {"Utf8InvalidBytesReplaced", TextBody(3, {'a', 0xC3, 'b', 0xFF}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    {"Utf8OverlongReplaced", TextBody(3, {0xC0, 0xAF}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"UnknownEncodingEmpty", TextBody(4, ToBytes("text")), ""},
    {"EmptyBody", Bytes{}, ""},
    {"EncodingOnly", Bytes{0}, ""},
};
// The generator names each instance after its case, so names must stay unique and use only
// identifier characters.
INSTANTIATE_TEST_SUITE_P(Id3, TextDecoding, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- frame search ----

TEST(Id3v2, FindsFramesOfVersion3And4) {
    // The 64 zero bytes of padding after the frames must end the search quietly, and an absent
    // TALB gives empty text.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        // A first frame longer than 127 bytes: its size differs between
        // big-endian and syncsafe, so a wrong reading misses TIT2.
        const Bytes tag = Tag(version, {Frame("TPE1", Latin1Body(std::string(200, 'a')), version),
                                        Frame("TIT2", Latin1Body("Title"), version)},
                              64);
        EXPECT_EQ(Find(tag, "TIT2"), "Title");
        EXPECT_EQ(Find(tag, "TPE1"), std::string(200, 'a'));
        EXPECT_EQ(Find(tag, "TALB"), "");
    }
}

TEST(Id3v2, SkipsExtendedHeaderOfEitherVersion) {
    // 2.3: size excludes its own four bytes (6 bytes of flags and padding size follow).
    Bytes ext3;
    // Tag sets the extended-header flag 0x40 whenever these bytes are given; here 4 size bytes
    // plus 6 make 10 bytes to skip before the first frame.
    PutBigEndian(ext3, 6);
    ext3.insert(ext3.end(), 6, 0);
    EXPECT_EQ(Find(Tag(3, {Frame("TIT2", Latin1Body("Three"))}, 0, ext3), "TIT2"), "Three");
    // 2.4: syncsafe size counting the whole extended header.
    Bytes ext4;
    PutSyncsafe(ext4, 6);
    // Six bytes in all: four syncsafe size bytes, one byte counting the flag bytes, and one flag
    // byte of zero.
    ext4.push_back(1);
    ext4.push_back(0);
    EXPECT_EQ(Find(Tag(4, {Frame("TIT2", Latin1Body("Four"), 4)}, 0, ext4), "TIT2"), "Four");
}

TEST(Id3v2, ReadsCommentTextAfterDescription) {
    // A COMM body is the encoding, a three-byte language, a terminated description and then the
    // text the reader returns.
    Bytes latin = {0, 'e', 'n', 'g'};
    for (char c : std::string("desc")) latin.push_back(static_cast<uint8_t>(c));
    latin.push_back(0);
    for (char c : std::string("Nice song")) latin.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(Find(Tag(3, {Frame("COMM", latin)}), "COMM"), "Nice song");

    Bytes utf16 = {1, 'e', 'n', 'g'};
    const Bytes desc = Utf16(u"d", false, true), text = Utf16(u"Wide", false, true);
    utf16.insert(utf16.end(), desc.begin(), desc.end());
    // In UTF-16 the description ends at two zero bytes, not one.
    utf16.push_back(0);
    utf16.push_back(0);
    utf16.insert(utf16.end(), text.begin(), text.end());
    EXPECT_EQ(Find(Tag(3, {Frame("COMM", utf16)}), "COMM"), "Wide");

    // Without a description terminator, or with the unknown encoding 9, no text is returned.
    Bytes unterminated = {0, 'e', 'n', 'g', 'n', 'o', 'e', 'n', 'd'};
    EXPECT_EQ(Find(Tag(3, {Frame("COMM", unterminated)}), "COMM"), "");
    EXPECT_EQ(Find(Tag(3, {Frame("COMM", {9, 'e', 'n', 'g', 0, 'x'})}), "COMM"), "");
}

struct MalformedCase {
    const char* name;
    Bytes tag;
};

class MalformedTag : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTag, GivesEmptyTitle) {
    const Bytes& tag = GetParam().tag;
    // Each malformed tag also goes through ForEachTagFrame with a callback that keeps going, so
    // the walk itself must come to an end on it.
    EXPECT_EQ(Find(tag, "TIT2"), "");
    id3::ForEachTagFrame(tag.data(), tag.size(), [](const id3::Frame&) { return true; });
}

// Both helpers take the tag by value, so kGood stays unchanged for the other cases.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

Bytes Truncated(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

const Bytes kGood = Tag(3, {Frame("TIT2", Latin1Body("Song"))});

// Offsets follow the layout Tag writes: bytes 0 to 2 the marker, byte 3 the major version (only 3
// and 4 are read), byte 5 the flags, 6 to 9 the size, and the first frame header from byte 10. A
// zero-size frame or a zero id byte ends the search, so the later TIT2 stays hidden;
// ExtendedHeaderCut sets the flag with no header bytes behind it.
const MalformedCase kMalformed[] = {
    {"NotId3", WithByte(kGood, 0, 'X')},
    {"Version2", WithByte(kGood, 3, 2)},
    {"Version5", WithByte(kGood, 3, 5)},
    {"HeaderOnly", Truncated(kGood, 10)},
    {"ShorterThanHeader", Truncated(kGood, 6)},
    {"FrameCutByBufferEnd", Truncated(kGood, kGood.size() - 1)},
    // frame size 0x7FFFFFFF: far past the end
    {"FrameSizePastEnd", [] { Bytes b = kGood; b[14] = 0x7F; b[15] = b[16] = b[17] = 0xFF; return b; }()},
    {"ZeroSizeFrameEndsSearch", Tag(3, {Frame("TXXX", {}), Frame("TIT2", Latin1Body("Hidden"))})},
    {"ZeroIdByteEndsSearch", Tag(3, {Bytes(10, 0), Frame("TIT2", Latin1Body("Hidden"))})},
    {"ExtendedHeaderPastEnd", [] { Bytes ext; PutBigEndian(ext, 0xFFFFFFF0); return Tag(3, {}, 0, ext); }()},
    {"ExtendedHeaderCut", [] { Bytes b = Tag(3, {}); b[5] = 0x40; return b; }()},
    {"UnknownEncoding", Tag(3, {Frame("TIT2", TextBody(7, ToBytes("x")))})},
    {"EmptyTag", Bytes{}},
};
INSTANTIATE_TEST_SUITE_P(Id3, MalformedTag, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Id3v2, DeclaredSizeBeyondBufferReadsWhatIsThere) {
    Bytes tag = Tag(4, {Frame("TIT2", Latin1Body("Kept"), 4)});
    // Four 0x7F syncsafe bytes give 28 set bits, 0x0FFFFFFF; TagSize adds the 10-byte header and
    // reports that declared size, while the frame search reads only the bytes present.
    tag[6] = tag[7] = tag[8] = tag[9] = 0x7F;  // about 256 MB declared
    EXPECT_EQ(Find(tag, "TIT2"), "Kept");
    EXPECT_EQ(id3::TagSize(tag.data(), tag.size()), 10u + 0x0FFFFFFFu);
}

TEST(Id3v2, LargeTagWithFrameAfterPadding) {
    // A big picture frame before the title: 2 MB body.
    const Bytes tag = Tag(4, {Frame("APIC", Bytes(2 << 20, 0x55), 4), Frame("TIT2", Latin1Body("After"), 4)});
    EXPECT_EQ(Find(tag, "TIT2"), "After");
}

// ---- ID3v1 ----

TEST(Id3v1, ReadsFieldsWithoutPadding) {
    struct Case {
        const char* name;
        V1Fields fields;
        id3::Id3v1 expected;
    };
    // V1Fields lists title, artist, album, year, comment, track, genre and pad. Padding spaces or
    // zeros are trimmed; a track of -1 leaves bytes 125 and 126 as comment, reads as track 0 and
    // lets the comment use all 30 bytes, while track 7 sets byte 125 to zero and leaves 28; a
    // Latin-1 title byte becomes UTF-8 and an unterminated 30-byte title is read whole.
    const Case cases[] = {
        {"SpacePadded", {"Song", "Band", "Disc", "1999", "Hello", -1, 17, ' '},
         {"Song", "Band", "Disc", "1999", "Hello", 0, 17}},
        {"ZeroPadded", {"Song", "Band", "", "", "", -1, 255, '\0'}, {"Song", "Band", "", "", "", 0, 255}},
        {"TrackByte", {"T", "", "", "", "Twenty-eight characters ok!!", 7, 25, '\0'},
         {"T", "", "", "", "Twenty-eight characters ok!!", 7, 25}},
        {"FullCommentWithoutTrack", {"T", "", "", "", "Thirty characters of a comment", -1, 0, '\0'},
         {"T", "", "", "", "Thirty characters of a comment", 0, 0}},
        {"Latin1Title", {"Caf\xE9", "", "", "", "", -1, 0, ' '}, {"Caf\xC3\xA9", "", "", "", "", 0, 0}},
        {"FullWidthTitle", {std::string(30, 'x'), "", "", "", "", -1, 0, '\0'},
         {std::string(30, 'x'), "", "", "", "", 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = Id3v1Block(c.fields);
        const auto tag = id3::ParseId3v1(block.data(), block.size());
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title, c.expected.title);
        EXPECT_EQ(tag->artist, c.expected.artist);
        EXPECT_EQ(tag->album, c.expected.album);
        EXPECT_EQ(tag->year, c.expected.year);
        EXPECT_EQ(tag->comment, c.expected.comment);
        EXPECT_EQ(tag->track, c.expected.track);
        EXPECT_EQ(tag->genre, c.expected.genre);
    }
}

TEST(Id3v1, RejectsMissingMarkerOrShortBlock) {
    // A block needs all 128 bytes and the TAG marker, and a null pointer is refused even with a
    // full size.
    Bytes block = Id3v1Block({"Song", "", "", "", ""});
    EXPECT_FALSE(id3::ParseId3v1(block.data(), 127));
    block[0] = 'X';
    EXPECT_FALSE(id3::ParseId3v1(block.data(), block.size()));
    EXPECT_FALSE(id3::ParseId3v1(nullptr, 128));
}

TEST(Id3v1, GenreTablesForSpeechAndWindow) {
    struct Case {
        int index;
        const char* spoken;
        const char* window;
    };
    // The two tables have different ranges: spoken names for 0 to 79 and empty from 80; window
    // text gives names for 0 to 19, the plain number for 20 to 191, and empty text from 192 and
    // for negatives.
    const Case cases[] = {
        {0, "Blues", "Blues"},       {19, "Industrial", "Industrial"}, {20, "Alternative", "20"},
        {25, "Euro-Techno", "25"},   {67, "Psychadelic", "67"},        {79, "Hard Rock", "79"},
        {80, "", "80"},              {191, "", "191"},                 {192, "", ""},
        {255, "", ""},               {-1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(id3::GenreName(c.index), c.spoken);
        EXPECT_EQ(id3::GenreWindowText(c.index), c.window);
    }
}

}  // namespace
}  // namespace tl::test
