// Signal tests of the effect units on generated audio.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/bass_fx.h"
#include "platform/audio/fx/fx_param_box.h"
#include "platform/audio/fx/fx_unit.h"

namespace tl::audio {
namespace {

// Drives effect units from CreateFxUnit with generated signals (sines, square waves and impulses)
// processed in 512-frame blocks, and measures level, delay and reverb decay against the parameters
// set. Helpers build interleaved buffers, compute per-channel RMS and dB ratios, and derive a
// decay time from a summed stereo impulse response. Units keep state between Process calls, so
// each measurement that must start from silence creates its own unit. The last test sets
// parameters from a second thread while blocks run, through both FxParamBox and SetParameters.
constexpr int kRate = 44100;

// Every channel of a frame gets the same value, so per-channel results are comparable; kRate
// frames of stereo give 88200 floats.
std::vector<float> Sine(double hz, double amplitude, long frames, int chans) {
    std::vector<float> out(static_cast<size_t>(frames) * chans);
    for (long i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / kRate));
        for (int c = 0; c < chans; ++c) out[i * chans + c] = v;
    }
    return out;
}

// RMS of channel `c` over frames [from, to).
double Rms(const std::vector<float>& buf, int chans, int c, long from, long to) {
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += double(buf[i * chans + c]) * buf[i * chans + c];
    // Requires to > from, otherwise the division is by zero.
    return std::sqrt(sum / double(to - from));
}

// A ratio of 2 gives about 6.02 dB; a ratio of 0 gives minus infinity.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Runs the unit over the buffer in blocks of 512 frames, as the update thread does.
void RunBlocks(FxUnit& fx, std::vector<float>& buf, int chans) {
    const long frames = static_cast<long>(buf.size()) / chans;
    // The last block may be shorter: 44100 frames give 86 full blocks and one of 68 frames.
    for (long i = 0; i < frames; i += 512) fx.Process(buf.data() + i * chans, std::min(512L, frames - i));
}

// Reverberation time from the energy decay curve (Schroeder backward
// integration) of a mono impulse response: the -5 to -25 dB slope
// extrapolated to 60 dB.
double DecayTimeSeconds(const std::vector<double>& ir) {
    // edc[i] is the energy from sample i to the end; the extra zero entry ends the backward sum.
    std::vector<double> edc(ir.size() + 1, 0.0);
    // The i-- > 0 form counts down from size - 1 to 0 without unsigned wrap-around.
    for (size_t i = ir.size(); i-- > 0;) edc[i] = edc[i + 1] + ir[i] * ir[i];
    const double total = edc[0];
    long t5 = -1, t25 = -1;
    for (size_t i = 0; i < ir.size(); ++i) {
        // The 1e-30 keeps log10 finite once the remaining energy reaches zero.
        const double db = 10.0 * std::log10(edc[i] / total + 1e-30);
        if (t5 < 0 && db <= -5.0) t5 = static_cast<long>(i);
        if (t25 < 0 && db <= -25.0) {
            t25 = static_cast<long>(i);
            break;
        }
    }
    // Returns -1 when the curve never falls 25 dB inside the response; an all-zero response gives
    // NaN levels that match neither threshold and also ends here.
    if (t5 < 0 || t25 < 0) return -1.0;
    // A 20 dB drop times 3 gives 60 dB; t5 4410 and t25 26460 give 3 * 22050 / 44100 = 1.5 s.
    return 3.0 * double(t25 - t5) / kRate;
}

// Wet impulse response (left + right) of a stereo unit.
std::vector<double> ImpulseResponse(FxUnit& fx, double seconds) {
    // 1.5 s gives 66150 frames.
    const long frames = static_cast<long>(seconds * kRate);
    std::vector<float> buf(static_cast<size_t>(frames) * 2, 0.0f);
    // A unit impulse on both channels of the first frame.
    buf[0] = buf[1] = 1.0f;
    RunBlocks(fx, buf, 2);
    std::vector<double> ir(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) ir[i] = buf[2 * i] + buf[2 * i + 1];
    ir[0] = 0.0;  // the dry impulse
    return ir;
}

TEST(FxFactory, KnownTypesCreateAndUnknownOrBadFormatGivesNull) {
    for (DWORD type : {BASS_FX_BFX_FREEVERB, BASS_FX_DX8_REVERB, BASS_FX_DX8_I3DL2REVERB, BASS_FX_BFX_ECHO4,
                       BASS_FX_BFX_VOLUME, BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2}) {
        auto fx = CreateFxUnit(type, kRate, 2);
        ASSERT_NE(fx, nullptr) << type;
        // Every created unit must refuse null parameter pointers in both directions.
        EXPECT_FALSE(fx->SetParameters(nullptr));
        EXPECT_FALSE(fx->GetParameters(nullptr));
        std::vector<float> silence(2048, 0.0f);
        fx->Process(silence.data(), 1024);
        fx->Process(nullptr, 1024);  // ignored
        // Silence in must give silence out, and the null-buffer call must leave the buffer
        // untouched.
        for (float s : silence) EXPECT_EQ(s, 0.0f);
    }
    // An unknown type, a zero rate and zero channels each give null.
    EXPECT_EQ(CreateFxUnit(0x12345, kRate, 2), nullptr);
    EXPECT_EQ(CreateFxUnit(BASS_FX_BFX_ECHO4, 0, 2), nullptr);
    EXPECT_EQ(CreateFxUnit(BASS_FX_BFX_ECHO4, kRate, 0), nullptr);
}

TEST(FxParameters, GetReturnsWhatWasSetClampedIntoRange) {
    auto fx = CreateFxUnit(BASS_FX_BFX_ECHO4, kRate, 2);
    // Fields are dry, wet, feedback, delay, stereo and channel; wet 5 reads back as 2, feedback -3
    // as -1 and delay 100 as 6.
    BASS_BFX_ECHO4 in{0.7f, 5.0f, -3.0f, 100.0f, TRUE, -1};
    ASSERT_TRUE(fx->SetParameters(&in));
    BASS_BFX_ECHO4 out{};
    ASSERT_TRUE(fx->GetParameters(&out));
    EXPECT_FLOAT_EQ(out.fDryMix, 0.7f);
    EXPECT_FLOAT_EQ(out.fWetMix, 2.0f);
    EXPECT_FLOAT_EQ(out.fFeedback, -1.0f);
    EXPECT_FLOAT_EQ(out.fDelay, 6.0f);
    EXPECT_EQ(out.bStereo, TRUE);

    auto eq = CreateFxUnit(BASS_FX_BFX_PEAKEQ, kRate, 2);
    // Fields are band, bandwidth, Q, centre, gain and channel; a NaN gain must leave the gain
    // reading -15.
    BASS_BFX_PEAKEQ p{0, 2.5f, 0.0f, 1000.0f, NAN, -1};
    ASSERT_TRUE(eq->SetParameters(&p));
    BASS_BFX_PEAKEQ q{};
    eq->GetParameters(&q);
    EXPECT_FLOAT_EQ(q.fGain, -15.0f);  // NaN is not passed on
}

struct EqCase {
    float gainDb;
    float bandwidth;  // octaves (fQ 0) ...
    float q;          // ... or Q
    double toneHz;
    double expectDb;
    double toleranceDb;
};

class PeakEq : public ::testing::TestWithParam<EqCase> {};

TEST_P(PeakEq, GainOfAToneMatchesTheBand) {
    const EqCase& c = GetParam();
    auto fx = CreateFxUnit(BASS_FX_BFX_PEAKEQ, kRate, 2);
    // With Q 0 the bandwidth in octaves sets the band's width; the cases with bandwidth 0 use Q 4
    // instead.
    BASS_BFX_PEAKEQ p{0, c.bandwidth, c.q, 1000.0f, c.gainDb, BASS_BFX_CHANALL};
    ASSERT_TRUE(fx->SetParameters(&p));
    auto buf = Sine(c.toneHz, 0.25, kRate, 2);
    const auto dry = buf;
    RunBlocks(*fx, buf, 2);
    // Skip the first 0.2 s (filter settling).
    for (int ch = 0; ch < 2; ++ch) {
        // RMS ratio of output to input over frames 8820 to 44100, in dB.
        const double gain = Db(Rms(buf, 2, ch, kRate / 5, kRate) / Rms(dry, 2, ch, kRate / 5, kRate));
        EXPECT_NEAR(gain, c.expectDb, c.toleranceDb) << "channel " << ch;
    }
}

// A tone at the 1 kHz centre must get the full gain; 8 kHz is three octaves off a Q 4 band and
// must stay within 0.3 dB; 0 dB gain must pass the signal unchanged.
INSTANTIATE_TEST_SUITE_P(Bands, PeakEq,
                         ::testing::Values(EqCase{6.0f, 2.5f, 0.0f, 1000.0, 6.0, 0.05},
                                           EqCase{-6.0f, 2.5f, 0.0f, 1000.0, -6.0, 0.05},
                                           EqCase{15.0f, 1.0f, 0.0f, 1000.0, 15.0, 0.05},
                                           EqCase{12.0f, 0.0f, 4.0f, 1000.0, 12.0, 0.05},
                                           // Far outside a narrow band: nearly untouched.
                                           EqCase{12.0f, 0.0f, 4.0f, 8000.0, 0.0, 0.3},
                                           EqCase{0.0f, 2.5f, 0.0f, 1000.0, 0.0, 1e-6}));

TEST(PeakEqChannels, OnlySelectedChannelIsChanged) {
    auto fx = CreateFxUnit(BASS_FX_BFX_PEAKEQ, kRate, 2);
    // BASS_BFX_CHAN2 selects the second channel (index 1); index 0 must stay within 1e-6 dB.
    BASS_BFX_PEAKEQ p{0, 2.5f, 0.0f, 1000.0f, 6.0f, BASS_BFX_CHAN2};
    fx->SetParameters(&p);
    auto buf = Sine(1000.0, 0.25, kRate / 2, 2);
    const auto dry = buf;
    RunBlocks(*fx, buf, 2);
    // Measured from frame 4410, after 0.1 s of settling.
    EXPECT_NEAR(Db(Rms(buf, 2, 0, 4410, kRate / 2) / Rms(dry, 2, 0, 4410, kRate / 2)), 0.0, 1e-6);
    EXPECT_NEAR(Db(Rms(buf, 2, 1, 4410, kRate / 2) / Rms(dry, 2, 1, 4410, kRate / 2)), 6.0, 0.05);
}

// A band centred near half the rate, as a treble band set to 18 or 20 kHz:
// the top of the spectrum is lifted by the band's gain, the lower part of
// the spectrum stays as it was (no broadband boost).
TEST(PeakEqNearNyquist, TrebleBandLiftsOnlyTheTop) {
    for (float centre : {18000.0f, 20000.0f}) {
        auto gainDb = [&](double toneHz) {
            // A fresh unit per tone, so no filter state carries from one tone to the next.
            auto fx = CreateFxUnit(BASS_FX_BFX_PEAKEQ, kRate, 2);
            BASS_BFX_PEAKEQ p{0, 2.5f, 0.0f, centre, 15.0f, BASS_BFX_CHANALL};
            fx->SetParameters(&p);
            auto buf = Sine(toneHz, 0.05, kRate / 2, 2);
            const auto dry = buf;
            RunBlocks(*fx, buf, 2);
            return Db(Rms(buf, 2, 0, kRate / 10, kRate / 2) / Rms(dry, 2, 0, kRate / 10, kRate / 2));
        };
        EXPECT_NEAR(gainDb(100.0), 0.0, 0.1) << centre;
        // Limits loosen towards the centre: under 0.5 dB at 1 kHz, under 3 dB at 3 kHz, then 15 dB
        // within 0.5 at the centre itself.
        EXPECT_LT(gainDb(1000.0), 0.5) << centre;
        EXPECT_LT(gainDb(3000.0), 3.0) << centre;
        EXPECT_NEAR(gainDb(centre), 15.0, 0.5) << centre;
    }
}

struct CompCase {
    float thresholdDb, ratio, makeupDb;
    double inputDb, expectDb;
};

class CompressorCurve : public ::testing::TestWithParam<CompCase> {};

// A square wave has a constant magnitude, so the settled output level is the
// static curve exactly.
TEST_P(CompressorCurve, SettledLevelFollowsThresholdAndRatio) {
    const CompCase& c = GetParam();
    auto fx = CreateFxUnit(BASS_FX_BFX_COMPRESSOR2, kRate, 2);
    // Fields are makeup gain, threshold, ratio, attack 5 ms and release 100 ms.
    BASS_BFX_COMPRESSOR2 p{c.makeupDb, c.thresholdDb, c.ratio, 5.0f, 100.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(fx->SetParameters(&p));
    // Converts dB to amplitude: -6 dB gives about 0.501.
    const float a = static_cast<float>(std::pow(10.0, c.inputDb / 20.0));
    std::vector<float> buf(static_cast<size_t>(kRate) * 2);
    // The sign flips every 50 frames, a 100-frame period of 441 Hz.
    for (long i = 0; i < kRate; ++i) buf[2 * i] = buf[2 * i + 1] = ((i / 50) & 1) ? a : -a;
    RunBlocks(*fx, buf, 2);
    // The last frame, after a full second of settling.
    EXPECT_NEAR(Db(std::fabs(buf[2 * (kRate - 1)])), c.expectDb, 0.1);
    EXPECT_NEAR(Db(std::fabs(buf[2 * (kRate - 1) + 1])), c.expectDb, 0.1);
}

// Above threshold the output is threshold + (input - threshold) / ratio + makeup: -6 dB in, -20
// threshold, ratio 4 gives -16.5; ratio 1 leaves only the -3 dB makeup, giving -9.
INSTANTIATE_TEST_SUITE_P(StaticCurve, CompressorCurve,
                         ::testing::Values(CompCase{-20.0f, 4.0f, 0.0f, -6.0, -20.0 + 14.0 / 4.0},
                                           CompCase{-20.0f, 4.0f, 0.0f, -30.0, -30.0},  // below threshold
                                           CompCase{-30.0f, 2.0f, 6.0f, -10.0, -30.0 + 10.0 + 6.0},
                                           CompCase{-40.0f, 20.0f, 0.0f, 0.0, -40.0 + 2.0},
                                           CompCase{-20.0f, 1.0f, -3.0f, -6.0, -9.0}));

TEST(Echo, RepeatsAfterTheDelayWithFeedbackAndDryIsKept) {
    auto fx = CreateFxUnit(BASS_FX_BFX_ECHO4, kRate, 2);
    // Dry 0.8, wet 0.5, feedback 0.4, delay 0.1 s, which is 4410 frames at 44100 Hz.
    BASS_BFX_ECHO4 p{0.8f, 0.5f, 0.4f, 0.1f, FALSE, BASS_BFX_CHANALL};
    fx->SetParameters(&p);
    std::vector<float> buf(static_cast<size_t>(kRate) * 2, 0.0f);
    buf[0] = 1.0f;  // left only
    RunBlocks(*fx, buf, 2);
    const long d = 4410;
    EXPECT_FLOAT_EQ(buf[0], 0.8f);
    EXPECT_FLOAT_EQ(buf[2 * d], 0.5f);
    // Each repeat is scaled by the feedback again: 0.5, 0.2, 0.08.
    EXPECT_FLOAT_EQ(buf[2 * 2 * d], 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(buf[2 * 3 * d], 0.5f * 0.4f * 0.4f);
    for (long i = 1; i < kRate; ++i) {
        EXPECT_EQ(buf[2 * i + 1], 0.0f);  // nothing crosses without bStereo
        if (i % d != 0) {
            ASSERT_EQ(buf[2 * i], 0.0f) << i;
        }
    }
}

TEST(Echo, StereoModeBouncesBetweenChannelsAndResetClearsTheLine) {
    auto fx = CreateFxUnit(BASS_FX_BFX_ECHO4, kRate, 2);
    // A 0.01 s delay is 441 frames; feedback 0.5 halves each bounce.
    BASS_BFX_ECHO4 p{1.0f, 1.0f, 0.5f, 0.01f, TRUE, BASS_BFX_CHANALL};
    fx->SetParameters(&p);
    std::vector<float> buf(2000 * 2, 0.0f);
    buf[0] = 1.0f;
    RunBlocks(*fx, buf, 2);
    EXPECT_FLOAT_EQ(buf[2 * 441 + 1], 1.0f);  // first echo on the right
    EXPECT_FLOAT_EQ(buf[2 * 441], 0.0f);
    EXPECT_FLOAT_EQ(buf[2 * 882], 0.5f);  // second back on the left

    // Reset must empty the delay line, so silent input afterwards stays silent.
    fx->Reset();
    std::vector<float> after(2000 * 2, 0.0f);
    RunBlocks(*fx, after, 2);
    for (float s : after) ASSERT_EQ(s, 0.0f);
}

TEST(Volume, ScalesSelectedChannelsOnly) {
    auto fx = CreateFxUnit(BASS_FX_BFX_VOLUME, kRate, 3);
    BASS_BFX_VOLUME all{BASS_BFX_CHANALL, 0.5f};
    fx->SetParameters(&all);
    std::vector<float> buf = {1.0f, -1.0f, 0.5f};
    // The first setting is expected to act on the very first frame, with no glide.
    fx->Process(buf.data(), 1);
    EXPECT_EQ(buf, (std::vector<float>{0.5f, -0.5f, 0.25f}));

    BASS_BFX_VOLUME third{4, 2.0f};  // bit 2: the third channel
    fx->SetParameters(&third);
    buf.assign(3 * 4096, 1.0f);  // past the glide
    fx->Process(buf.data(), 4096);
    // Only the last frame is checked; channels 0 and 1 are outside the mask and stay at 1.
    EXPECT_EQ(std::vector<float>(buf.end() - 3, buf.end()), (std::vector<float>{1.0f, 1.0f, 2.0f}));
}


TEST(Dx8Reverb, TailDecaysInTheGivenTime) {
    for (float ms : {500.0f, 1500.0f}) {
        auto fx = CreateFxUnit(BASS_FX_DX8_REVERB, kRate, 2);
        // Fields are input gain 0 dB, reverb mix 0 dB, reverb time in ms and high-frequency ratio
        // 0.999.
        BASS_DX8_REVERB p{0.0f, 0.0f, ms, 0.999f};
        fx->SetParameters(&p);
        // The response runs 1.5 times the reverb time, 0.75 s for 500 ms, and the result may be
        // off by 15%.
        const double t = DecayTimeSeconds(ImpulseResponse(*fx, ms / 1000.0 * 1.5));
        EXPECT_NEAR(t, ms / 1000.0, ms / 1000.0 * 0.15) << ms;
    }
}

TEST(I3dl2Reverb, TailDecaysInTheGivenTimeAndRoomLevelScalesIt) {
    // Levels are in millibels: room 0, decay 2 s, reflections -10000, reflection delay 7 ms,
    // reverb delay 11 ms; -2000 below is -20 dB.
    BASS_DX8_I3DL2REVERB p{0, 0, 0.0f, 2.0f, 1.0f, -10000, 0.007f, 0, 0.011f, 100.0f, 100.0f, 5000.0f};
    auto fx = CreateFxUnit(BASS_FX_DX8_I3DL2REVERB, kRate, 2);
    fx->SetParameters(&p);
    const auto loud = ImpulseResponse(*fx, 3.0);
    EXPECT_NEAR(DecayTimeSeconds(loud), 2.0, 0.3);

    // -20 dB of room level: the same tail 20 dB lower.
    p.lRoom = -2000;
    auto quiet = CreateFxUnit(BASS_FX_DX8_I3DL2REVERB, kRate, 2);
    quiet->SetParameters(&p);
    const auto soft = ImpulseResponse(*quiet, 3.0);
    double eLoud = 0, eSoft = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        eLoud += loud[i] * loud[i];
        eSoft += soft[i] * soft[i];
    }
    // Ratio of total tail energies in dB.
    EXPECT_NEAR(10.0 * std::log10(eSoft / eLoud), -20.0, 0.1);
    // Nothing before the reflections and reverb delays (18 ms).
    for (long i = 1; i < 700; ++i) ASSERT_EQ(loud[i], 0.0) << i;
}

TEST(Freeverb, LargerRoomRingsLongerAndDryMixPassesInput) {
    auto tail = [](float room) {
        auto fx = CreateFxUnit(BASS_FX_BFX_FREEVERB, kRate, 2);
        // Fields are dry 0, wet 1, room size, damping 0.2, width 1, mode 0 and channel.
        BASS_BFX_FREEVERB p{0.0f, 1.0f, room, 0.2f, 1.0f, 0, BASS_BFX_CHANALL};
        fx->SetParameters(&p);
        return DecayTimeSeconds(ImpulseResponse(*fx, 8.0));
    };
    const double small = tail(0.2f), large = tail(0.9f);
    EXPECT_GT(small, 0.1);
    // The larger room must ring more than twice as long, yet decay within the 8 s response.
    EXPECT_GT(large, 2.0 * small);
    EXPECT_LT(large, 8.0);

    auto fx = CreateFxUnit(BASS_FX_BFX_FREEVERB, kRate, 2);
    // Dry 0.5 with wet 0 must give exactly half the input.
    BASS_BFX_FREEVERB dryOnly{0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL};
    fx->SetParameters(&dryOnly);
    auto buf = Sine(440.0, 0.5, 4096, 2);
    const auto dry = buf;
    RunBlocks(*fx, buf, 2);
    for (size_t i = 0; i < buf.size(); ++i) ASSERT_FLOAT_EQ(buf[i], 0.5f * dry[i]);
}

// Parameters set from another thread while blocks are processed are taken
// whole, never half-written, and a unit running meanwhile only ever moves
// between the values it was given.
TEST(FxParameters, HandOverWhileProcessingIsConsistent) {
    // Sixteen floats, so a half-written copy would show two different values.
    struct Wide {
        float v[16];
    };
    auto filled = [](float x) {
        Wide w;
        std::fill(std::begin(w.v), std::end(w.v), x);
        return w;
    };
    FxParamBox<Wide> box(filled(1.0f));
    auto fx = CreateFxUnit(BASS_FX_BFX_VOLUME, kRate, 2);
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        BASS_BFX_VOLUME a{BASS_BFX_CHANALL, 0.25f}, b{BASS_BFX_CHANALL, 4.0f};
        for (int i = 0; !stop.load(); ++i) {
            // Both the box and the unit alternate between 0.25 and 4.0.
            box.Set(filled((i & 1) ? 0.25f : 4.0f));
            fx->SetParameters((i & 1) ? &a : &b);
        }
    });
    std::vector<float> buf(256);
    for (int block = 0; block < 20000; ++block) {
        Wide w;
        // Take reports whether it filled w; a filled copy must hold a single value throughout.
        if (box.Take(w)) {
            for (float x : w.v) ASSERT_EQ(x, w.v[0]);
        }
        std::fill(buf.begin(), buf.end(), 1.0f);
        // 128 stereo frames fill the 256 floats.
        fx->Process(buf.data(), 128);
        // Gliding samples may sit between the two gains but never outside 0.25 to 4.
        for (float s : buf) ASSERT_TRUE(s >= 0.25f && s <= 4.0f) << s;
    }
    stop = true;
    gui.join();
    BASS_BFX_VOLUME last{BASS_BFX_CHANALL, 0.5f};
    fx->SetParameters(&last);
    buf.assign(2 * 4096, 1.0f);
    // With the setter thread joined, 4096 frames pass the glide, so the last sample is exactly
    // 0.5.
    fx->Process(buf.data(), 4096);
    EXPECT_EQ(buf.back(), 0.5f);
}

}  // namespace
}  // namespace tl::audio
