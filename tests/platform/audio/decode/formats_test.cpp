// File readers: add-on gating, exact lengths, sample-exact seeking, modules
// and broken files, through the decoder seam the channels use.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "platform/audio/decode/decoder.h"
#include "platform/audio/tags/id3v2_layout.h"
#include "test_support.h"

namespace tl::test {
namespace {

using audio::OpenFileDecoder;

// Dir is a function-local static, so every test in this file shares one temporary directory, made
// on first use.
class FormatsTest : public ::testing::Test {
public:
    static TempDir& Dir() {
        static TempDir dir;
        return dir;
    }

protected:
    // Freeing with 0 unloads every add-on before and after each test, so each test starts with
    // only the core formats and loads what it needs.
    void SetUp() override { BASS_PluginFree(0); }
    void TearDown() override { BASS_PluginFree(0); }
};

// One file format, the add-on it needs and the content type its stream must report.
struct GateCase {
    AudioFormat format;
    const char* addon;  // "" = opened by the core
    DWORD ctype;
};
// Five formats open with the core alone, and six need their own add-on.
constexpr GateCase kGateCases[] = {
    {AudioFormat::Mp3, "", BASS_CTYPE_STREAM_MP3},
    {AudioFormat::Mp2, "", BASS_CTYPE_STREAM_MP2},
    {AudioFormat::OggVorbis, "", BASS_CTYPE_STREAM_VORBIS},
    {AudioFormat::Wav, "", BASS_CTYPE_STREAM_WAV_PCM},
    {AudioFormat::Aiff, "", BASS_CTYPE_STREAM_AIFF},
    {AudioFormat::Flac, "bassflac.so", BASS_CTYPE_STREAM_FLAC},
    {AudioFormat::Opus, "bassopus.so", BASS_CTYPE_STREAM_OPUS},
    {AudioFormat::M4a, "bass_aac.so", BASS_CTYPE_STREAM_MP4},
    {AudioFormat::Alac, "bassalac.so", BASS_CTYPE_STREAM_ALAC},
    {AudioFormat::Wma, "basswma.so", BASS_CTYPE_STREAM_WMA},
    {AudioFormat::WavPack, "basswv.so", BASS_CTYPE_STREAM_WV},
};

class FormatGate : public FormatsTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(FormatGate, OpensWithItsAddonOnlyAndReportsTheStream) {
    const GateCase& c = GetParam();
    // Opus files are made at 48000 Hz and every other format at 22050 Hz.
    const int rate = c.format == AudioFormat::Opus ? 48000 : 22050;
    const std::string path = MakeTone(Dir(), c.format, 0.5, rate, 1, "gate" + std::to_string(int(c.format)));
    ASSERT_FALSE(path.empty());

    // A format that needs an add-on must fail with FILEFORM before it is loaded, and still fail
    // with an unrelated add-on loaded.
    if (*c.addon) {
        EXPECT_EQ(OpenFileDecoder(path, BASS_STREAM_DECODE), nullptr);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        // Another family's add-on does not help.
        ASSERT_NE(LoadAddon(std::string(c.addon) == "bassflac.so" ? "bassopus.so" : "bassflac.so"), 0u);
        EXPECT_EQ(OpenFileDecoder(path, BASS_STREAM_DECODE), nullptr);
        ASSERT_NE(LoadAddon(c.addon), 0u);
    }
    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_EQ(d->Info().ctype, c.ctype);
    EXPECT_EQ(d->Info().freq, rate);
    EXPECT_EQ(d->Info().chans, 1);
    EXPECT_FALSE(d->Info().live);
    // The 0.5 s tone must decode to a peak above 0.2, which shows real audio rather than silence.
    EXPECT_GT(Peak(DecodeAll(*d)), 0.2f);
}

INSTANTIATE_TEST_SUITE_P(Families, FormatGate, ::testing::ValuesIn(kGateCases));

TEST_F(FormatsTest, FreeingAnAddonDisablesItsFamilyForNewStreams) {
    const std::string path = MakeTone(Dir(), AudioFormat::Flac, 0.3, 44100, 2, "free");
    HPLUGIN flac = LoadAddon("bassflac.so");
    ASSERT_NE(flac, 0u);
    // This stream is opened while the FLAC add-on is loaded.
    auto open = OpenFileDecoder(path, BASS_STREAM_DECODE);
    ASSERT_NE(open, nullptr);
    // Freeing succeeds once; after that, new opens of the same file fail with FILEFORM.
    EXPECT_TRUE(BASS_PluginFree(flac));
    EXPECT_EQ(OpenFileDecoder(path, BASS_STREAM_DECODE), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A stream opened before keeps playing.
    EXPECT_GT(DecodeAll(*open).size(), 0u);
    // A second free of the same handle fails with HANDLE.
    EXPECT_FALSE(BASS_PluginFree(flac));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Missing paths and null give FILEOPEN; files that exist but are not usable add-ons give FILEFORM.
TEST_F(FormatsTest, PluginLoadRejectsMissingAndForeignModules) {
    EXPECT_EQ(BASS_PluginLoad(AddonPath("bassnothere.so").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_PluginLoad(nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    const std::string text = Dir().File("notaplugin.so");
    ASSERT_TRUE(MakeBrokenFile(text, Broken::TextAsMp3));
    EXPECT_EQ(BASS_PluginLoad(text.c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A real shared library without the registration function.
    EXPECT_EQ(BASS_PluginLoad("/lib/x86_64-linux-gnu/libm.so.6", 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    // Loading the same add-on twice returns the handle from the first load.
    HPLUGIN first = LoadAddon("bassmix.so");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(LoadAddon("bassmix.so"), first);
}

struct LengthCase {
    AudioFormat format;
    int rate;
    int channels;
    bool exactToGenerated;  // false: the container does not carry the encoder padding
};
// Every format except WMA must decode to exactly the generated length.
constexpr LengthCase kLengthCases[] = {
    {AudioFormat::Mp3, 44100, 2, true},      {AudioFormat::Mp3, 48000, 1, true},
    {AudioFormat::Flac, 48000, 2, true},     {AudioFormat::OggVorbis, 44100, 2, true},
    {AudioFormat::Opus, 48000, 2, true},     {AudioFormat::Wav, 8000, 1, true},
    {AudioFormat::Aiff, 44100, 2, true},     {AudioFormat::WavPack, 44100, 2, true},
    {AudioFormat::Alac, 44100, 2, true},     {AudioFormat::M4a, 44100, 2, true}, {AudioFormat::Wma, 44100, 2, false},
};

class DecodedLength : public FormatsTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(DecodedLength, MatchesTheGeneratedLengthAndTheReportedLength) {
    const LengthCase& c = GetParam();
    LoadAllAddons();
    const double seconds = 2.3;
    const std::string path = MakeTone(Dir(), c.format, seconds, c.rate, c.channels,
                                      "len" + std::to_string(int(c.format)) + "_" + std::to_string(c.rate));
    ASSERT_FALSE(path.empty());
    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    // DecodeAll returns interleaved samples, so dividing by the channel count gives frames.
    const int64_t decoded = int64_t(DecodeAll(*d).size()) / c.channels;
    if (c.exactToGenerated) {
        // The generated count is seconds × rate rounded, for example 2.3 s at 44100 Hz is 101430
        // frames, and the reported length must match the decoded count exactly.
        EXPECT_EQ(decoded, std::llround(seconds * c.rate));
        EXPECT_EQ(d->Info().lengthFrames, decoded);
    } else {
        // Everything the decoder gives, and a length close to it.
        DecodedAudio ref;
        // For WMA, the reference frame count comes from an FFmpeg decode of the same file, and the
        // reported length may be off by up to a tenth of a second.
        ASSERT_TRUE(FfmpegDecode(path, ref));
        EXPECT_EQ(decoded, ref.Frames());
        EXPECT_NEAR(double(d->Info().lengthFrames), double(decoded), 0.1 * c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedLength, ::testing::ValuesIn(kLengthCases));

struct SeekCase {
    AudioFormat format;
    float tolerance;  // decoders with state (Opus) settle to within this after the pre-roll
};
constexpr SeekCase kSeekCases[] = {
    {AudioFormat::Mp3, 1e-5f},
    {AudioFormat::Flac, 1e-6f},
    {AudioFormat::M4a, 1e-5f},
    {AudioFormat::Opus, 2e-3f},
    {AudioFormat::OggVorbis, 1e-5f},
};

class SampleExactSeek : public FormatsTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SampleExactSeek, LandsOnTheSameSamplesAsDecodingFromTheStart) {
    const SeekCase& c = GetParam();
    LoadAllAddons();
    FileRecipe recipe;
    recipe.format = c.format;
    // A tone, not noise: AAC codes noise as PNS, which the decoder fills from
    // a running random generator, so it never repeats after a seek.
    recipe.tone = {4.0, c.format == AudioFormat::Opus ? 48000 : 44100, 2, 997.0, false, 0.3};
    // Every case gets an ID3v2 tag with a title, whatever the container.
    recipe.id3 = Id3::V2;
    recipe.tags.title = "seek";
    const std::string path = Dir().File("seek" + std::to_string(int(c.format)) + Extension(c.format));
    ASSERT_TRUE(MakeAudioFile(path, recipe));

    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    // The reference is one decode from the start, made before any seek.
    const std::vector<float> ref = DecodeAll(*d);
    const int64_t frames = int64_t(ref.size()) / 2;
    const int rate = d->Info().freq;
    // The targets include 0, 1, the middle plus 7, a point past 3 s, 500 frames before the end and
    // a third of a second, in unsorted order, so the seeks go both forward and back.
    const int64_t targets[] = {frames / 2 + 7, 1, 12345, rate * 3 + 1001, 0, frames - 500, rate / 3};
    for (int64_t target : targets) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(d->SeekFrame(target));
        const std::vector<float> got = DecodeSome(*d, 400);
        // At most 400 frames are expected, fewer when less than 400 remain after the target.
        ASSERT_EQ(got.size(), size_t(std::min<int64_t>(400, frames - target)) * 2);
        float worst = 0.0f, shifted = 0.0f;
        for (size_t i = 0; i < got.size(); ++i) {
            // worst compares with the reference at the same frame, and shifted compares with one
            // frame later. shifted must exceed ten times the tolerance, so a seek that is off by
            // one frame cannot pass.
            worst = std::max(worst, std::fabs(got[i] - ref[size_t(target) * 2 + i]));
            if (size_t(target + 1) * 2 + i < ref.size())
                shifted = std::max(shifted, std::fabs(got[i] - ref[size_t(target + 1) * 2 + i]));
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_GT(shifted, 10 * c.tolerance) << "the signal must tell neighbouring samples apart";
    }
    // A target past the end is refused.
    EXPECT_FALSE(d->SeekFrame(frames + 10));
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleExactSeek, ::testing::ValuesIn(kSeekCases));

// A 160 kbps constant-rate MP3 must report about 160 kbps and not VBR; a FLAC file must report
// VBR, a positive bitrate and a 16-bit original resolution.
TEST_F(FormatsTest, Mp3ReportsConstantBitrate) {
    FileRecipe recipe;
    recipe.format = AudioFormat::Mp3;
    recipe.tone.seconds = 1.0;
    recipe.bitrateKbps = 160;
    const std::string path = Dir().File("cbr.mp3");
    ASSERT_TRUE(MakeAudioFile(path, recipe));
    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->Bitrate(), 160.0f, 1.0f);
    EXPECT_FALSE(d->IsVbr());

    LoadAddon("bassflac.so");
    auto flac = OpenFileDecoder(MakeTone(Dir(), AudioFormat::Flac, 1.0, 44100, 2, "vbr"), BASS_STREAM_DECODE);
    ASSERT_NE(flac, nullptr);
    EXPECT_TRUE(flac->IsVbr());
    EXPECT_GT(flac->Bitrate(), 0.0f);
    EXPECT_EQ(flac->Info().origres, 16);
}

// The module has two patterns, so its length must be within 50 ms of two pattern durations; after
// a seek to 1000 frames before the end, at most 1100 frames may remain.
TEST_F(FormatsTest, ModuleOpensWithoutAddonsAndSeeks) {
    const std::string path = Dir().File("tune.mod");
    ASSERT_TRUE(WriteModFile(path, 2));
    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_EQ(d->Info().ctype, BASS_CTYPE_MUSIC_MOD);
    EXPECT_EQ(d->Info().chans, 2);
    EXPECT_NEAR(double(d->Info().lengthFrames) / d->Info().freq, 2 * kModSecondsPerPattern, 0.05);
    EXPECT_GT(Peak(DecodeSome(*d, 44100)), 0.05f);
    ASSERT_TRUE(d->SeekFrame(d->Info().lengthFrames - 1000));
    const auto tail = DecodeAll(*d);
    EXPECT_LE(tail.size() / 2, 1100u);
}

struct BrokenCase {
    const char* name;
    Broken kind;
    int expectedError;  // 0: may open, must decode to an end without crashing
};
// A case with an error code must fail to open with that code; a case with 0 may open or not, but
// must not crash.
constexpr BrokenCase kBrokenCases[] = {
    {"zero.mp3", Broken::ZeroLength, BASS_ERROR_FILEFORM},
    {"text.mp3", Broken::TextAsMp3, BASS_ERROR_FILEFORM},
    {"cut.flac", Broken::TruncatedFlac, BASS_ERROR_FILEFORM},
    {"cut.mp3", Broken::TruncatedMp3, 0},
    {"random.mp3", Broken::RandomBytes, 0},
    {"random.ogg", Broken::RandomBytes, 0},
    {"garbage.mid", Broken::GarbageMidi, BASS_ERROR_FILEFORM},
    {"garbage.mod", Broken::RandomBytes, BASS_ERROR_FILEFORM},
};

class BrokenFile : public FormatsTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, FailsCleanlyOrDecodesToAnEnd) {
    const BrokenCase& c = GetParam();
    LoadAllAddons();
    const std::string path = Dir().File(std::string("broken_") + c.name);
    ASSERT_TRUE(MakeBrokenFile(path, c.kind));
    auto d = OpenFileDecoder(path, BASS_STREAM_DECODE);
    if (c.expectedError) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(BASS_ErrorGetCode(), c.expectedError);
    } else if (d) {
        // The second argument to DecodeAll bounds the decode; the samples are not checked, only
        // that decoding and a seek back return.
        DecodeAll(*d, 44100 * 60);
        d->SeekFrame(0);
    } else {
        // If the file does not open, some error must be set.
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BrokenFile, ::testing::ValuesIn(kBrokenCases));

// ID3v2.3 pieces for hand-made tags.
std::string Be32(uint32_t v) {
    // A big-endian 32-bit value, the form ID3v2.3 uses for frame sizes.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// A frame is a four-character id, a big-endian body size, two zero flag bytes and then the body,
// so its header is 10 bytes.
std::string Id3Frame(const std::string& id, const std::string& body) { return id + Be32(uint32_t(body.size())) + std::string(2, '\0') + body; }
// The header is "ID3", version 3.0 and no flags, followed by the claimed size split into four
// 7-bit bytes; the size need not match the frames that follow.
std::string Id3Tag(uint32_t claimedSize, const std::string& frames) {
    // For example, 200 = 1 × 128 + 72 is encoded as 0, 0, 1, 72.
    const std::string size = {char((claimedSize >> 21) & 0x7F), char((claimedSize >> 14) & 0x7F),
                              char((claimedSize >> 7) & 0x7F), char(claimedSize & 0x7F)};
    return std::string("ID3\x03\x00\x00", 6) + size + frames;
}
// CHAP frames each holding the next, `depth` deep.
std::string NestedChapters(int depth) {
    // The innermost frame is a TIT2 with a 10-byte body: a leading encoding byte of zero and the
    // text, 20 bytes with its header.
    const std::string innermost = Id3Frame("TIT2", std::string("\0Innermost", 10));
    // Each chapter body starts with the element id "c" and its terminator, then 16 zero bytes for
    // the chapter's times and offsets, 18 bytes in all.
    const std::string chapterHead = std::string("c\0", 2) + std::string(16, '\0');
    const size_t frameHead = 10;
    std::string out;
    out.reserve(size_t(depth) * (frameHead + chapterHead.size()) + innermost.size());
    for (int level = depth; level >= 1; --level) {  // outermost first
        // The body at level L covers L chapter heads, L − 1 inner frame headers and the innermost
        // frame: level 1 is 18 + 20 = 38 bytes, level 2 is 36 + 10 + 20 = 66.
        const size_t body = size_t(level) * chapterHead.size() + size_t(level - 1) * frameHead + innermost.size();
        out += "CHAP" + Be32(uint32_t(body)) + std::string(2, '\0') + chapterHead;
    }
    // All headers go outermost first and the innermost frame last, so each body is its own head
    // followed by the next frame.
    return out + innermost;
}

// A 2 s MP3 whose audio follows `tag` (the encoder's own tag removed).
std::string Mp3AfterTag(const std::string& name, const std::function<std::string(size_t audioBytes)>& tag) {
    const std::string made = MakeTone(FormatsTest::Dir(), AudioFormat::Mp3, 2.0, 44100, 2, name + "_src");
    std::ifstream in(made, std::ios::binary);
    std::string audio((std::istreambuf_iterator<char>(in)), {});
    // If the encoder wrote its own ID3v2 tag, its 10-byte header and the size held in bytes 6 to 9
    // are cut off, so only audio follows the new tag.
    if (audio.compare(0, 3, "ID3") == 0) {
        const auto* h = reinterpret_cast<const unsigned char*>(audio.data());
        audio.erase(0, 10 + ((h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9]));
    }
    const std::string path = FormatsTest::Dir().File(name + ".mp3");
    // The tag function receives the audio size, so it can compute a claimed size from it.
    std::ofstream(path, std::ios::binary) << tag(audio.size()) << audio;
    return path;
}

// Both files must open, return a tag that starts with "ID3", survive an APE tag lookup and still
// decode close to 2 s.
TEST_F(FormatsTest, TagsThatLieOrNestTooDeepLeaveTheAudioPlayable) {
    const std::string frames = Id3Frame("TIT2", std::string("\0Song", 5)) + Id3Frame("TPE1", std::string("\0Band", 5));
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        // The header claims 100 000 bytes more than the whole file holds.
        {"lying", Mp3AfterTag("lying", [&](size_t audio) { return Id3Tag(uint32_t(frames.size() + audio + 100000), frames); })},
        // 20 000 chapter frames, each inside the one before (about 560 KB).
        {"nested", Mp3AfterTag("nested", [](size_t) {
             const std::string nest = NestedChapters(20000);
             return Id3Tag(uint32_t(nest.size()), nest);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = OpenFileDecoder(c.path, BASS_STREAM_DECODE);
        ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
        // The tag libraries get their turn, without overflowing the stack.
        const char* raw = d->GetTags(BASS_TAG_ID3V2);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string(raw, 3), "ID3");
        d->GetTags(BASS_TAG_APE);
        // 2 s at 44100 Hz is 88200 frames, and the allowed error is 5% of a second's frames.
        EXPECT_NEAR(double(DecodeAll(*d).size()) / 2, 2.0 * 44100, 0.05 * 44100);
    }
}

TEST(Id3ChapterBoundsTest, AudiobookTagsPassAndRunawayNestingDoesNot) {
    // A table of contents lists three chapters, c1 to c3, and each chapter holds one title frame.
    std::string book = Id3Frame("CTOC", std::string("toc\0\x03\x03" "c1\0c2\0c3\0", 15));
    for (const char* id : {"c1", "c2", "c3"})
        book += Id3Frame("CHAP", std::string(id) + std::string(1, '\0') + std::string(16, '\0') +
                                     Id3Frame("TIT2", std::string("\0Part", 5)));
    EXPECT_TRUE(audio::Id3v2ChaptersSane(Id3Tag(uint32_t(book.size()), book)));
    // A tag with no frames passes.
    EXPECT_TRUE(audio::Id3v2ChaptersSane(Id3Tag(4, "")));
    // One level past kMaxId3ChapterDepth fails, and so does one chapter frame past
    // kMaxId3ChapterFrames, since the loop runs from 0 up to that limit inclusive.
    const std::string deep = NestedChapters(audio::kMaxId3ChapterDepth + 1);
    EXPECT_FALSE(audio::Id3v2ChaptersSane(Id3Tag(uint32_t(deep.size()), deep)));
    std::string many;
    for (int i = 0; i <= audio::kMaxId3ChapterFrames; ++i) many += Id3Frame("CHAP", std::string("c\0", 2) + std::string(16, '\0'));
    EXPECT_FALSE(audio::Id3v2ChaptersSane(Id3Tag(uint32_t(many.size()), many)));
}

TEST_F(FormatsTest, MissingFilesAndFoldersCannotBeOpened) {
    // A missing file and a directory both give FILEOPEN.
    EXPECT_EQ(OpenFileDecoder(Dir().File("absent.mp3"), 0), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(OpenFileDecoder(Dir().Path(), 0), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // A FIFO (no writer) would block open() for good; it is refused at once.
    const std::string fifo = Dir().File("pipe.mp3");
    // mkfifo returns 0 on success; the test needs the pipe to exist.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenFileDecoder(fifo, 0), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // The MIDI opener refuses the FIFO the same way.
    EXPECT_EQ(audio::OpenMidiDecoder(fifo, 0, 44100), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

}  // namespace
}  // namespace tl::test
