// File streams through the format readers: sample-exact seeks against a
// reference decode, lengths, info and the errors of a file that won't open.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"

namespace tl::audio {
namespace {

// Opens generated tone files in several formats as decode-only float streams and checks channel
// info, byte length and the samples at chosen seek points against an independent reference decode
// of the same file. kDecode asks for a stream that is only read through BASS_ChannelGetData and
// never played, with 32-bit float samples, so each frame takes chans * 4 bytes. A second test
// checks the error codes for a missing file, a null path, a memory stream and a playable stream
// created without an initialised device.
constexpr DWORD kDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

struct FormatCase {
    test::AudioFormat format;
    int rate;
    int chans;
    // Largest allowed absolute difference per sample; the lossy Ogg Vorbis case allows 1e-4.
    float tolerance;  // lossless formats match the reference exactly
};

class FileSeek : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FileSeek, SeeksLandOnTheExactSampleOfTheReference) {
    const FormatCase c = GetParam();
    test::TempDir dir;
    const std::string path = test::MakeTone(dir, c.format, 3.0, c.rate, c.chans);
    ASSERT_FALSE(path.empty());
    test::DecodedAudio ref;
    ASSERT_TRUE(test::FfmpegDecode(path, ref));

    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, DWORD(c.rate));
    EXPECT_EQ(info.chans, DWORD(c.chans));
    ASSERT_STREQ(info.filename, path.c_str());
    // Float samples are 4 bytes, so a stereo frame is 8 bytes and frame 4607 starts at byte 36856.
    const QWORD frameBytes = QWORD(c.chans) * 4;
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(ref.Frames()) * frameBytes);

    std::vector<float> buf(size_t(256) * c.chans);
    // Seek targets cover the first frame, one frame in, an interior frame, the middle offset by 13
    // and the last 256-frame block, so every 256-frame read stays inside the file; with 132300
    // reference frames the last seek is frame 132044.
    for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{4607}, ref.Frames() / 2 + 13, ref.Frames() - 256}) {
        SCOPED_TRACE(frame);
        // BASS_POS_FLUSH discards data decoded before the seek, so the next read starts at the new
        // position.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(frame) * frameBytes, BASS_POS_BYTE | BASS_POS_FLUSH));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(frame) * frameBytes);
        // The read must return the full 256 frames of bytes, otherwise buf would still hold
        // samples from the previous seek.
        ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT), DWORD(buf.size() * 4));
        for (size_t i = 0; i < buf.size(); ++i) {
            // ASSERT stops at the first mismatching sample instead of reporting the whole block.
            ASSERT_NEAR(buf[i], ref.samples[size_t(frame) * c.chans + i], c.tolerance) << "sample " << i;
        }
    }
    // Reading on from the last seek reaches the end exactly.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)), 0u);
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileSeek,
                         ::testing::Values(FormatCase{test::AudioFormat::Wav, 44100, 2, 1e-6f},
                                           FormatCase{test::AudioFormat::Wav, 22050, 1, 1e-6f},
                                           FormatCase{test::AudioFormat::Aiff, 48000, 2, 1e-6f},
                                           FormatCase{test::AudioFormat::OggVorbis, 44100, 2, 1e-4f}));

TEST(FileStream, MissingFileAndBadArgumentsFail) {
    test::TempDir dir;
    // A path inside the temporary directory that was never created must fail to open.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, dir.File("absent.wav").c_str(), 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, nullptr, 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // With the memory flag set, a one-byte block at "x" is expected to be refused with
    // BASS_ERROR_NOTAVAIL.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, "x", 0, 1, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    const std::string wav = test::MakeTone(dir, test::AudioFormat::Wav, 0.5);
    ASSERT_FALSE(wav.empty());
    // Playable streams need BASS_Init.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_SAMPLE_FLOAT), 0u);
    // Without BASS_STREAM_DECODE the stream is meant for playback, which needs an output device.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

}  // namespace
}  // namespace tl::audio
