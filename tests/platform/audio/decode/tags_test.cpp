// Tag blocks of files: raw ID3 blocks, key=value lists and chapters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/decode/decoder.h"
#include "test_support.h"

namespace tl::test {
namespace {

using audio::OpenFileDecoder;

// Splits a block of NUL-terminated strings ended by an empty one: "A=1\0B=2\0\0" gives {"A=1",
// "B=2"}; a null block gives an empty list.
std::vector<std::string> ListEntries(const char* block) {
    std::vector<std::string> out;
    if (!block) return out;
    while (*block) {
        out.emplace_back(block);
        block += out.back().size() + 1;
    }
    return out;
}

// Compares whole entries without regard to case, so "Title=Song Title" matches "TITLE=Song Title";
// the sizes are compared first because the three-iterator std::equal reads as many characters of
// `entry` as `e` has.
bool Has(const std::vector<std::string>& entries, const std::string& entry) {
    auto eq = [&](const std::string& e) {
        return e.size() == entry.size() && std::equal(e.begin(), e.end(), entry.begin(), [](char a, char b) {
                   return std::toupper((unsigned char)a) == std::toupper((unsigned char)b);
               });
    };
    return std::any_of(entries.begin(), entries.end(), eq);
}

class TagsTest : public ::testing::Test {
protected:
    // Loads every add-on once for the whole suite.
    static void SetUpTestSuite() { LoadAllAddons(); }
    static TempDir& Dir() {
        static TempDir dir;
        return dir;
    }
    static FileRecipe Tagged(AudioFormat format) {
        FileRecipe recipe;
        recipe.format = format;
        recipe.tone.seconds = 3.0;
        // Opus files are made at 48000 Hz, the rate Opus works at; every other format uses 44100.
        recipe.tone.rate = format == AudioFormat::Opus ? 48000 : 44100;
        // These values feed the checks below, among them the year "2021", track 7 and genre
        // "Jazz".
        recipe.tags = {"Song Title", "First Artist", "The Album", "2021", "7", "Jazz", "A comment"};
        return recipe;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; each caller
    // asserts that the result is not null.
    std::unique_ptr<audio::Decoder> Open(const FileRecipe& recipe, const std::string& name) {
        const std::string path = Dir().File(name);
        EXPECT_TRUE(MakeAudioFile(path, recipe));
        auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
        EXPECT_NE(d, nullptr) << BASS_ErrorGetCode();
        return d;
    }
};

TEST_F(TagsTest, Mp3GivesRawId3v1AndId3v2Blocks) {
    FileRecipe recipe = Tagged(AudioFormat::Mp3);
    recipe.id3 = Id3::Both;
    auto d = Open(recipe, "both.mp3");
    ASSERT_NE(d, nullptr);
    // An ID3v1 block has fixed offsets: "TAG", then the title at 3, artist at 33 and year at 93; a
    // zero at byte 125 followed by a track number at 126 is the ID3v1.1 form.
    const char* v1 = d->GetTags(BASS_TAG_ID3);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(std::string(v1, 3), "TAG");
    EXPECT_EQ(std::string(v1 + 3, std::strlen("Song Title")), "Song Title");
    EXPECT_EQ(std::string(v1 + 33, std::strlen("First Artist")), "First Artist");
    EXPECT_EQ(std::string(v1 + 93, 4), "2021");
    EXPECT_EQ(v1[125], 0);
    EXPECT_EQ(v1[126], 7);

    const char* v2 = d->GetTags(BASS_TAG_ID3V2);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(std::string(v2, 3), "ID3");
    const auto* h = reinterpret_cast<const unsigned char*>(v2);
    // The ID3v2 header stores the tag size in bytes 6–9, seven bits per byte and without its own
    // 10 bytes: bytes 0,0,2,1 give 2 << 7 | 1 = 257, so 267 bytes in all.
    const size_t size = 10 + (h[6] << 21 | h[7] << 14 | h[8] << 7 | h[9]);
    EXPECT_NE(std::string(v2, size).find("TIT2"), std::string::npos);
    EXPECT_NE(std::string(v2, size).find("Song Title"), std::string::npos);
    // The same pointer comes back while the decoder lives.
    EXPECT_EQ(d->GetTags(BASS_TAG_ID3V2), v2);
}

// A tag kind the file does not carry gives null rather than an empty block.
TEST_F(TagsTest, Mp3WithoutATagKindGivesNull) {
    FileRecipe v1only = Tagged(AudioFormat::Mp3);
    v1only.id3 = Id3::V1;
    auto a = Open(v1only, "v1.mp3");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->GetTags(BASS_TAG_ID3), nullptr);
    EXPECT_EQ(a->GetTags(BASS_TAG_ID3V2), nullptr);
    EXPECT_EQ(a->GetTags(BASS_TAG_OGG), nullptr);

    FileRecipe none = Tagged(AudioFormat::Mp3);
    none.id3 = Id3::None;
    auto b = Open(none, "none.mp3");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetTags(BASS_TAG_ID3), nullptr);
    EXPECT_EQ(b->GetTags(BASS_TAG_ID3V2), nullptr);
}

struct ListCase {
    AudioFormat format;
    DWORD kind;
    const char* name;
};
// Each format with the tag kind that holds its key=value list.
constexpr ListCase kListCases[] = {
    {AudioFormat::Flac, BASS_TAG_OGG, "list.flac"},   {AudioFormat::OggVorbis, BASS_TAG_OGG, "list.ogg"},
    {AudioFormat::Opus, BASS_TAG_OGG, "list.opus"},   {AudioFormat::M4a, BASS_TAG_MP4, "list.m4a"},
    {AudioFormat::Wma, BASS_TAG_WMA, "list.wma"},     {AudioFormat::WavPack, BASS_TAG_APE, "list.wv"},
    {AudioFormat::Wav, BASS_TAG_RIFF_INFO, "list.wav"},
};

class TagList : public TagsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TagList, HoldsTheFieldsAsKeyValueEntries) {
    const ListCase& c = GetParam();
    auto d = Open(Tagged(c.format), c.name);
    ASSERT_NE(d, nullptr);
    const auto entries = ListEntries(d->GetTags(c.kind));
    EXPECT_TRUE(Has(entries, "TITLE=Song Title")) << ::testing::PrintToString(entries);
    EXPECT_TRUE(Has(entries, "ARTIST=First Artist")) << ::testing::PrintToString(entries);
    EXPECT_TRUE(Has(entries, "ALBUM=The Album")) << ::testing::PrintToString(entries);
    EXPECT_TRUE(Has(entries, "GENRE=Jazz")) << ::testing::PrintToString(entries);
}

INSTANTIATE_TEST_SUITE_P(Formats, TagList, ::testing::ValuesIn(kListCases));

// Repeated keys are kept as separate entries, and chapters show up as CHAPTERnnn with the start as
// HH:MM:SS.mmm plus CHAPTERnnnNAME; 1.25 s reads as 00:00:01.250.
TEST_F(TagsTest, VorbisCommentsKeepEveryValueAndChapterEntries) {
    for (AudioFormat f : {AudioFormat::Flac, AudioFormat::OggVorbis}) {
        FileRecipe recipe = Tagged(f);
        recipe.extraTags = {{"ARTIST", "Second Artist"}, {"PERFORMER", "Band"}};
        recipe.chapters = {{0.0, 1.0, "Opening"}, {1.25, 3.0, "Second part"}};
        auto d = Open(recipe, std::string("chapters") + Extension(f));
        ASSERT_NE(d, nullptr);
        const auto entries = ListEntries(d->GetTags(BASS_TAG_OGG));
        SCOPED_TRACE(::testing::PrintToString(entries));
        EXPECT_TRUE(Has(entries, "ARTIST=First Artist"));
        EXPECT_TRUE(Has(entries, "ARTIST=Second Artist"));
        EXPECT_TRUE(Has(entries, "PERFORMER=Band"));
        EXPECT_TRUE(Has(entries, "CHAPTER001=00:00:00.000"));
        EXPECT_TRUE(Has(entries, "CHAPTER001NAME=Opening"));
        EXPECT_TRUE(Has(entries, "CHAPTER002=00:00:01.250"));
        EXPECT_TRUE(Has(entries, "CHAPTER002NAME=Second part"));
    }
}

// Chapters stored by the container also show up in the BASS_TAG_OGG list in the same CHAPTERnnn
// form; 1.5 s reads as 00:00:01.500.
TEST_F(TagsTest, ContainerChaptersAppearAsChapterEntries) {
    for (AudioFormat f : {AudioFormat::M4b, AudioFormat::Mkv}) {
        FileRecipe recipe = Tagged(f);
        recipe.chapters = {{0.0, 1.5, "Prologue"}, {1.5, 2.0, "Middle"}, {2.0, 3.0, "Epilogue"}};
        auto d = Open(recipe, std::string("book") + Extension(f));
        ASSERT_NE(d, nullptr);
        const auto entries = ListEntries(d->GetTags(BASS_TAG_OGG));
        SCOPED_TRACE(::testing::PrintToString(entries));
        EXPECT_TRUE(Has(entries, "CHAPTER001=00:00:00.000"));
        EXPECT_TRUE(Has(entries, "CHAPTER001NAME=Prologue"));
        EXPECT_TRUE(Has(entries, "CHAPTER002=00:00:01.500"));
        EXPECT_TRUE(Has(entries, "CHAPTER003=00:00:02.000"));
        EXPECT_TRUE(Has(entries, "CHAPTER003NAME=Epilogue"));
    }
}

}  // namespace
}  // namespace tl::test
