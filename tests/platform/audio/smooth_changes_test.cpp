// Parameter steps never click: a steady tone goes through the tempo stream
// (tempo, pitch, rate) and through the playback rate converter while a
// parameter steps away from its default and back; the largest second
// difference of the output stays within a few times the tone's own. A click
// (a jump between two unrelated samples) shows as tens to hundreds of times.

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "platform/audio/decode/resample.h"

namespace tl::audio::test {
namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 440.0;
constexpr float kAmplitude = 0.5f;
constexpr DWORD kDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

struct Tone {
    int64_t at = 0;
};

// An endless stereo tone as a decode stream.
HSTREAM ToneSource(Tone& tone) {
    return BASS_StreamCreate(
        kRate, 2, kDecode,
        [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
            auto* t = static_cast<Tone*>(user);
            auto* out = static_cast<float*>(buffer);
            const DWORD frames = length / 8;
            for (DWORD f = 0; f < frames; ++f) {
                const double phase = 2.0 * M_PI * kToneHz * double(t->at + f) / kRate;
                out[2 * f] = out[2 * f + 1] = kAmplitude * float(std::sin(phase));
            }
            t->at += frames;
            return frames * 8;
        },
        &tone);
}

// The largest |x[n+1] - 2 x[n] + x[n-1]| of the left channel.
double MaxSecondDifference(const std::vector<float>& stereo, size_t fromFrame) {
    double worst = 0.0;
    for (size_t f = std::max<size_t>(fromFrame, 1); f + 1 < stereo.size() / 2; ++f)
        worst = std::max(worst, double(std::fabs(stereo[2 * (f + 1)] - 2 * stereo[2 * f] + stereo[2 * (f - 1)])));
    return worst;
}

// Second difference of the steady tone at the highest frequency a case
// reaches (a pitch or rate raise shifts the tone up).
double ToneSecondDifference(double factor) {
    const double w = 2.0 * M_PI * kToneHz * factor / kRate;
    return kAmplitude * w * w;
}

TEST(SmoothChanges, TempoStreamStepsAcrossTheirDefaults) {
    struct Step {
        DWORD attrib;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // one every 150 ms
        double highestFactor;     // of the tone's frequency
    };
    const float freq = float(kRate);
    const std::vector<Case> cases = {
        {"pitch up and back", {{BASS_ATTRIB_TEMPO_PITCH, 1}, {BASS_ATTRIB_TEMPO_PITCH, 0}}, 1.06},
        {"pitch down and back", {{BASS_ATTRIB_TEMPO_PITCH, -1}, {BASS_ATTRIB_TEMPO_PITCH, 0}}, 1.0},
        {"tempo up and back", {{BASS_ATTRIB_TEMPO, 10}, {BASS_ATTRIB_TEMPO, 0}}, 1.0},
        {"tempo down and back", {{BASS_ATTRIB_TEMPO, -10}, {BASS_ATTRIB_TEMPO, 0}}, 1.0},
        {"rate up and back", {{BASS_ATTRIB_TEMPO_FREQ, 1.05f * freq}, {BASS_ATTRIB_TEMPO_FREQ, freq}}, 1.05},
        {"pitch across 0 while faster",
         {{BASS_ATTRIB_TEMPO, 50}, {BASS_ATTRIB_TEMPO_PITCH, 1}, {BASS_ATTRIB_TEMPO_PITCH, 0},
          {BASS_ATTRIB_TEMPO_PITCH, -1}, {BASS_ATTRIB_TEMPO_PITCH, 0}, {BASS_ATTRIB_TEMPO, 0}},
         1.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tone tone;
        const HSTREAM t = BASS_FX_TempoCreate(ToneSource(tone), kDecode | BASS_FX_FREESOURCE);
        ASSERT_NE(t, 0u);
        std::vector<float> out;
        std::vector<float> block(2 * 441);  // 10 ms reads
        const auto readMs = [&](int ms) {
            for (int i = 0; i < ms / 10; ++i) {
                ASSERT_EQ(BASS_ChannelGetData(t, block.data(), DWORD(block.size() * 4) | BASS_DATA_FLOAT),
                          DWORD(block.size() * 4));
                out.insert(out.end(), block.begin(), block.end());
            }
        };
        readMs(150);
        for (const Step& s : c.steps) {
            ASSERT_TRUE(BASS_ChannelSetAttribute(t, s.attrib, s.value));
            readMs(150);
        }
        const double limit = 4.0 * ToneSecondDifference(c.highestFactor);
        EXPECT_LT(MaxSecondDifference(out, 2), limit);
        BASS_StreamFree(t);
    }
}

TEST(SmoothChanges, PlaybackRateStepsAcrossOne) {
    // Blocks of various lengths, as the update thread hands them over.
    const double ratios[] = {1.0, 1.0 / 1.05, 1.0, 1.0 / 0.95, 1.0, 0.5, 1.0};
    const long blocks[] = {2048, 700, 1500, 300, 2048, 1024};
    PlaybackConverter conv(2, 2);
    std::vector<float> in;
    std::vector<float> out;
    int64_t at = 0;
    int b = 0;
    for (double ratio : ratios) {
        for (int i = 0; i < 8; ++i, ++b) {
            const long n = blocks[b % 6];
            in.resize(size_t(n) * 2);
            for (long f = 0; f < n; ++f)
                in[2 * f] = in[2 * f + 1] = kAmplitude * float(std::sin(2.0 * M_PI * kToneHz * double(at + f) / kRate));
            at += n;
            conv.Process(in.data(), n, ratio, false, out);
        }
    }
    EXPECT_FALSE(conv.Resampling());
    EXPECT_LT(MaxSecondDifference(out, 1), 4.0 * ToneSecondDifference(2.0));
}

}  // namespace
}  // namespace tl::audio::test
