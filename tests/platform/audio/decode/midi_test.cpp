// MIDI files through FluidSynth and the SoundFont calls.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include <unistd.h>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "platform/audio/decode/decoder.h"
#include "test_support.h"

namespace tl::test {
namespace {

// Each test starts with bassmidi as the only add-on loaded and a fresh tune.mid written from
// SimpleMidiScore into its own temporary folder.
class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Passing 0 unloads every add-on, so nothing left loaded by an earlier test can decode the
        // file in place of bassmidi.
        BASS_PluginFree(0);
        // LoadAddon returns 0 on failure, so the assert stops the test before any MIDI open is
        // attempted without the add-on.
        ASSERT_NE(LoadAddon("bassmidi.so"), 0u);
        path_ = dir_.File("tune.mid");
        ASSERT_TRUE(WriteMidiFile(path_, SimpleMidiScore()));
    }
    // Unloads the add-ons again so the next test, in this suite or another, starts with none
    // loaded.
    void TearDown() override { BASS_PluginFree(0); }
    TempDir dir_;
    std::string path_;
};

TEST_F(MidiTest, RendersSoundForTheLengthOfTheTempoMap) {
    auto d = audio::OpenMidiDecoder(path_, BASS_STREAM_DECODE | BASS_MIDI_SINCINTER, 44100);
    ASSERT_NE(d, nullptr) << BASS_ErrorGetCode();
    EXPECT_EQ(d->Info().ctype, BASS_CTYPE_STREAM_MIDI);
    // The score's length in seconds times 44100, rounded to the nearest frame; both the reported
    // length and the number of frames actually decoded must equal it exactly.
    const int64_t expected = std::llround(MidiSeconds(SimpleMidiScore()) * 44100);
    EXPECT_EQ(d->Info().lengthFrames, expected);
    const auto all = DecodeAll(*d);
    // DecodeAll returns interleaved samples, so dividing by 2 counts frames of a stereo stream.
    EXPECT_EQ(int64_t(all.size()) / 2, expected);
    // Each half (120 BPM, then 60 BPM) has notes playing.
    const size_t second = 44100 * 2;
    // `second` counts the interleaved samples of one stereo second (44100 × 2 = 88200), so this
    // range covers 0–1 s, inside the 120 BPM half.
    EXPECT_GT(Peak({all.begin(), all.begin() + ptrdiff_t(second)}), 0.01f);
    // Samples 264600 to 352800 are 3–4 s, inside the 60 BPM half.
    EXPECT_GT(Peak({all.begin() + ptrdiff_t(second * 3), all.begin() + ptrdiff_t(second * 4)}), 0.01f);
}

// The generic file opener handles MIDI only while bassmidi is loaded; once it is freed, both the
// generic and the MIDI opener must fail with BASS_ERROR_FILEFORM.
TEST_F(MidiTest, OpensThroughTheFileCallWithTheAddonOnly) {
    auto viaFile = audio::OpenFileDecoder(path_, BASS_STREAM_DECODE);
    ASSERT_NE(viaFile, nullptr);
    // Unloads the add-on while viaFile is still open, so only opens made after this point are
    // expected to fail.
    BASS_PluginFree(0);
    EXPECT_EQ(audio::OpenFileDecoder(path_, BASS_STREAM_DECODE), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(audio::OpenMidiDecoder(path_, BASS_STREAM_DECODE, 44100), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(MidiTest, SeekingGivesTheSameAudioAsPlayingThrough) {
    // Opens at 22050 Hz without the sinc flag, so the rate argument alone sets the output rate
    // that Info must report.
    auto d = audio::OpenMidiDecoder(path_, BASS_STREAM_DECODE, 22050);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Info().freq, 22050);
    // The whole file is decoded first as the reference, which leaves the decoder at its end; the
    // seek below therefore goes backward.
    const auto all = DecodeAll(*d);
    // 3 s is where the sixth note starts (quarters at 60 BPM from 2 s).
    const int64_t target = 22050 * 3;
    // The target is 22050 × 3 = 66150 frames.
    ASSERT_TRUE(d->SeekFrame(target));
    // Half a second is 11025 frames, which is 22050 interleaved stereo samples, as the next assert
    // checks.
    const auto got = DecodeSome(*d, 22050 / 2);
    ASSERT_EQ(got.size(), size_t(22050 / 2) * 2);
    EXPECT_GT(Peak(got), 0.01f);
    // Events take effect on the synthesizer's 64-frame blocks, so compare
    // loudness rather than samples: the note starting at the seek point sounds
    // as it does when played through.
    auto rms = [](const float* p, size_t n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += double(p[i]) * p[i];
        return std::sqrt(sum / double(n));
    };
    const double seeked = rms(got.data(), got.size());
    // The reference starts at sample 66150 × 2 in the interleaved buffer and covers the same
    // number of samples as the seeked read.
    const double through = rms(all.data() + size_t(target) * 2, got.size());
    // The two loudness values may differ by up to a quarter of the played-through value.
    EXPECT_NEAR(seeked, through, 0.25 * through);
    // One frame past the reported length must be refused; a seek to exactly the length is not
    // covered here.
    EXPECT_FALSE(d->SeekFrame(d->Info().lengthFrames + 1));
}

TEST_F(MidiTest, GarbageMidiFailsCleanly) {
    const std::string bad = dir_.File("bad.mid");
    ASSERT_TRUE(MakeBrokenFile(bad, Broken::GarbageMidi));
    // Flags are 0 rather than BASS_STREAM_DECODE; the open must fail with a format error in either
    // case.
    EXPECT_EQ(audio::OpenMidiDecoder(bad, 0, 44100), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // Truncated inside a track.
    MidiScore recipe = SimpleMidiScore();
    const std::string cut = dir_.File("cut.mid");
    ASSERT_TRUE(WriteMidiFile(cut, recipe));
    // Only the first 40 bytes are kept; the open must still fail with BASS_ERROR_FILEFORM and not
    // succeed with a partial score.
    ASSERT_EQ(truncate(cut.c_str(), 40), 0);
    EXPECT_EQ(audio::OpenMidiDecoder(cut, 0, 44100), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(MidiTest, FontsAndVoices) {
    // A MIDI file given as a SoundFont is rejected as the wrong format, while a missing path below
    // gives BASS_ERROR_FILEOPEN instead.
    EXPECT_EQ(BASS_MIDI_FontInit(path_.c_str(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_MIDI_FontInit(dir_.File("none.sf2").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // A named pipe with no writer on the other end; opening it for reading could block, so the
    // call must return on its own.
    const std::string fifo = dir_.File("pipe.sf2");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(BASS_MIDI_FontInit(fifo.c_str(), 0), 0u);  // at once, not waiting for a writer
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    // Relies on the General MIDI SoundFont at this system path; the test fails rather than skips
    // when it is absent.
    HSOUNDFONT font = BASS_MIDI_FontInit("/usr/share/sounds/sf2/TimGM6mb.sf2", BASS_UNICODE);
    ASSERT_NE(font, 0u);
    // preset -1 maps every preset of the font, taken from bank 0.
    const BASS_MIDI_FONT entry{font, -1, 0};
    // Handle 0 sets the default font list used by MIDI streams opened afterwards, including the
    // decoder opened next.
    EXPECT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    auto d = audio::OpenMidiDecoder(path_, BASS_STREAM_DECODE, 44100);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(Peak(DecodeSome(*d, 44100)), 0.01f);
    // The same list is then set on the open stream itself through the decoder.
    EXPECT_TRUE(d->SetFonts(&entry, 1));
    EXPECT_TRUE(d->SetAttribute(BASS_ATTRIB_MIDI_VOICES, 16));
    float voices = 0;
    EXPECT_TRUE(d->GetAttribute(BASS_ATTRIB_MIDI_VOICES, voices));
    EXPECT_EQ(voices, 16.0f);
    EXPECT_TRUE(BASS_MIDI_FontFree(font));
    // The handle is gone after the first free, so freeing it again must fail.
    EXPECT_FALSE(BASS_MIDI_FontFree(font));
    // Clears the default list set above, which would otherwise stay in effect for later MIDI opens
    // in the process.
    EXPECT_TRUE(BASS_MIDI_StreamSetFonts(0, nullptr, 0));
}

}  // namespace
}  // namespace tl::test
