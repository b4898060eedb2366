// 3D audio in the effect chain with the real HRTF module, and the crash
// guard with a module that faults on request.

#include <dlfcn.h>
#include <mysofa.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/effects/effect_chain.h"
#include "audio/effects/spatial.h"
#include "audio/effects/effects_fixture.h"
#include "platform/paths/paths.h"

namespace tl::test {
namespace {

std::string BinaryDir() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    // The directory comes from the TL_BINARY_DIR environment variable; without it the path falls
    // back to "..", relative to the working directory of the test run.
    return dir != nullptr ? dir : "..";
}
std::string RealModule() { return BinaryDir() + "/lib/libphonon.so"; }
std::string TestModule(const char* name) { return BinaryDir() + "/tests/modules/" + name; }

constexpr const char* kLoadError =
    "Failed to load libphonon.so from lib/ folder. Make sure libphonon.so is in the lib subfolder next to tunelark.";

std::vector<float> Noise(size_t n, unsigned seed = 777) {
    std::vector<float> v(n);
    for (float& s : v) {
        // A linear congruential step on the seed, so the same seed always gives the same noise.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed divided by 2^24 lie in [0, 1); shifting by 0.5 and halving
        // gives samples in [-0.25, 0.25).
        s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return v;
}

// Right-only, left-only or both channels of a mono signal.
std::vector<float> Stereo(const std::vector<float>& mono, float left, float right) {
    std::vector<float> v(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) v[2 * i] = mono[i] * left, v[2 * i + 1] = mono[i] * right;
    return v;
}

double ChannelPower(const std::vector<float>& frames, int channel, size_t fromFrame) {
    double sum = 0;
    size_t n = 0;
    // The loop stops before a partial last frame, and n counts whole frames, so an empty range or
    // one past the end returns 0 instead of dividing by zero.
    for (size_t i = fromFrame; 2 * i + 1 < frames.size(); ++i, ++n) sum += double(frames[2 * i + channel]) * frames[2 * i + channel];
    return n ? sum / n : 0.0;
}

// Largest second difference: a smooth tone bends little from sample to
// sample, a step in the signal (a click) bends by the size of the step.
float MaxStep(const std::vector<float>& frames, size_t fromFrame) {
    float m = 0;
    // Starting at fromFrame + 1 keeps frame i - 1 inside the range, and 2 * i + 3 < size keeps
    // frame i + 1 whole; with 4 frames and fromFrame 0, i runs over 1 and 2 and reads frames 0 to
    // 3.
    for (size_t i = fromFrame + 1; 2 * i + 3 < frames.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float bend = frames[2 * (i + 1) + c] - 2.0f * frames[2 * i + c] + frames[2 * (i - 1) + c];
            m = std::fmax(m, std::fabs(bend));
        }
    }
    return m;
}

class Spatial : public EffectsTest {
protected:
    // Each test starts from the real module, stereo rather than surround, and the rear speaker on,
    // whatever the previous test left behind.
    void SetUp() override {
        EffectsTest::SetUp();
        SetSpatialLibraryPath(RealModule());
        SetSurroundMode(false);
        SetSpatialRearSpeaker(true);
    }
    void TearDown() override {
        EffectsTest::TearDown();
        // The spatial engine is shut down after the base fixture's own teardown.
        ShutdownSpatial();
    }
    // Switches 3D audio on as Ctrl+Equals does.
    void SwitchOn() {
        ToggleDspEffect(kGroupSpatial);
    }
    // Arms the stand-in module loaded by the engine.
    void ArmFault(const std::string& module, int kind, int where) {
        // RTLD_NOLOAD returns a handle only for a module that is already loaded, so this reaches
        // the copy the engine opened instead of loading a second one; dlclose then drops only the
        // reference this call added.
        void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr) << module;
        auto arm = reinterpret_cast<void (*)(int, int)>(dlsym(h, "tl_fault_arm"));
        ASSERT_NE(arm, nullptr);
        arm(kind, where);
        dlclose(h);
    }
    void PumpMain() {
        // Drains the messages posted to the host and runs the crash and speech handlers as the
        // main thread would, so a fault raised during a pull is only acted on after this call.
        scoped_.host.Pump([](const PostedMessage& m) {
            if (m.msg == WMU_SPATIAL_CRASHED) OnSpatialCrashed();
            if (m.msg == WMU_SPEAK) FlushSpeech();
        });
    }
};

TEST(SpatialDirectionTest, AnglesAndListenerOffsets) {
    struct Case {
        float angle, x, y, z;
        PhononVector3 expected;
    } cases[] = {
        {45, 0, 0, 0, {0.70711f, 0, -0.70711f}},
        {-45, 0, 0, 0, {-0.70711f, 0, -0.70711f}},
        {0, 0, 0, 0, {0, 0, -1}},
        {90, 0, 0, 0, {1, 0, 0}},
        {180, 0, 0, 0, {0, 0, 1}},
        // The listener on the source itself: straight ahead.
        {30, 0.5f, 0, -0.8660254f, {0, 0, -1}},
        {0, 0, 0, -1, {0, 0, -1}},
        // The listener moved right: a source ahead is to the front left.
        {0, 1, 0, 0, {-0.70711f, 0, -0.70711f}},
        // Raised listener: the source is below.
        {0, 0, 1, -1, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // The source sits on the unit circle at the angle, with -z ahead and +x to the right, and
        // the result is the normalised vector from the listener to it; for angle 0 and listener
        // (0, 1, -1) the source (0, 0, -1) minus the listener gives (0, -1, 0), and a listener on
        // the source gives straight ahead.
        const PhononVector3 d = SpatialDirection(c.angle, c.x, c.y, c.z);
        EXPECT_NEAR(d.x, c.expected.x, 1e-4) << c.angle << " " << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(d.y, c.expected.y, 1e-4) << c.angle;
        EXPECT_NEAR(d.z, c.expected.z, 1e-4) << c.angle;
    }
}

TEST_F(Spatial, ModuleIsLookedForInTheLibFolderBesideTheProgram) {
    SetSpatialLibraryPath("");
    // An empty path falls back to libphonon.so in the lib folder.
    EXPECT_EQ(SpatialLibraryPath(), paths::Join(paths::LibDir(), "libphonon.so"));
}

TEST_F(Spatial, RightSourceAtNinetyDegreesIsLouderInTheRightEarByTheDataSetsDifference) {
    SetParam(kParamSpatialWidth, 90.0f);
    UseSignal(Stereo(Noise(44100), 0.0f, 1.0f));
    SwitchOn();
    ASSERT_TRUE(DspEnabled[kGroupSpatial]) << SpatialErrorText();
    EXPECT_EQ(Said(), "3D Audio enabled");
    EXPECT_TRUE(scoped_.host.messageBoxes.empty());
    const std::vector<float> out = Pull(44100);
    // Right-over-left power in dB, skipping the first 4096 frames so the start of the rendering is
    // not measured.
    const double measured = 10.0 * std::log10(ChannelPower(out, 1, 4096) / ChannelPower(out, 0, 4096));
    int length = 0, err = 0;
    MYSOFA_EASY* easy = mysofa_open("/usr/share/libmysofa/default.sofa", 44100.0f, &length, &err);
    ASSERT_NE(easy, nullptr);
    std::vector<float> l(length), r(length);
    float dl, dr;
    // The data set's filter for the point (0, -1, 0), taken without interpolation, is the
    // reference for the source placed by a width of 90 with only the right channel sounding.
    mysofa_getfilter_float_nointerp(easy, 0.0f, -1.0f, 0.0f, l.data(), r.data(), &dl, &dr);
    mysofa_close(easy);
    double el = 0, er = 0;
    // The energy of each ear's impulse response; for noise spread evenly over frequency their
    // ratio is the level difference the rendering should show, within 0.5 dB.
    for (int i = 0; i < length; ++i) el += l[i] * l[i], er += r[i] * r[i];
    EXPECT_NEAR(measured, 10.0 * std::log10(er / el), 0.5);
}

// Two independent channels of pink noise (Paul Kellett's filter on white
// noise), about -20 dBFS RMS.
std::vector<float> PinkNoise(size_t frames) {
    std::vector<float> v(frames * 2);
    // The seed carries on from the left channel into the right, so the two channels are
    // independent noise.
    uint32_t seed = 99;
    for (int c = 0; c < 2; ++c) {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double white = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 2.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            v[2 * i + c] = static_cast<float>((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.03);
            // b6 is set after it is used, so it adds the previous sample's white noise.
            b6 = white * 0.115926;
        }
    }
    return v;
}

double RmsDb(const std::vector<float>& frames, size_t fromFrame) {
    // The mean power of the two channels, in dB.
    return 10.0 * std::log10((ChannelPower(frames, 0, fromFrame) + ChannelPower(frames, 1, fromFrame)) / 2.0);
}

// Switching 3D audio on at its defaults keeps the loudness of the music:
// pink noise rendered is within 1 dB of the dry signal, with independent
// channels (wide stereo) and with the same signal on both (mono music).
TEST_F(Spatial, LoudnessAtTheDefaultsMatchesTheDrySignal) {
    for (bool same : {false, true}) {
        std::vector<float> pink = PinkNoise(3 * 44100);
        if (same)
            for (size_t i = 0; i < pink.size(); i += 2) pink[i + 1] = pink[i];
        const double dry = RmsDb(pink, 0);
        UseSignal(pink);
        // On the second pass the effect is still on from the first, and toggling again would
        // switch it off, so it is switched on only when it is off.
        if (!DspEnabled[kGroupSpatial]) SwitchOn();
        ASSERT_TRUE(DspEnabled[kGroupSpatial]) << SpatialErrorText();
        // The first 8192 frames are skipped so the rendering has settled before loudness is
        // compared.
        const double wet = RmsDb(Pull(3 * 44100), 8192);
        EXPECT_NEAR(wet, dry, 1.0) << (same ? "the same on both channels" : "independent channels");
    }
}

TEST_F(Spatial, BlendZeroIsDryAndHalfMixesEqualParts) {
    const std::vector<float> signal = Stereo(Noise(30000), 1.0f, 0.4f);
    // Each run shuts the engine down, frees the stream and clears the switch, so every blend
    // starts from a fresh attachment with its own fade-in.
    auto run = [&](float blend) {
        ShutdownSpatial();
        SetSpatialLibraryPath(RealModule());
        RemoveAllEffects();
        if (stream_ != 0) BASS_StreamFree(stream_);
        DspEnabled[kGroupSpatial] = false;
        SetParam(kParamSpatialBlend, blend);
        UseSignal(signal);
        SwitchOn();
        EXPECT_TRUE(DspEnabled[kGroupSpatial]);
        return Pull(20000);
    };
    const std::vector<float> dry = run(0.0f);
    ASSERT_EQ(dry.size(), 40000u);
    // At blend 0 the output must equal the input bit for bit, not merely be close to it.
    for (size_t i = 0; i < dry.size(); ++i) ASSERT_EQ(dry[i], signal[i]) << i;
    const std::vector<float> wet = run(100.0f);
    const std::vector<float> half = run(50.0f);
    // After the fade-in of a fresh attachment (about 18 ms dry, then 10 ms).
    for (size_t i = 2 * 2048; i < half.size(); ++i) {
        ASSERT_NEAR(half[i], 0.5f * wet[i] + 0.5f * signal[i], 1e-4f) << i;
    }
    // Keeps the blend check from passing on a silent wet signal.
    EXPECT_GT(ChannelPower(wet, 1, 1024), 0.001);
}

TEST_F(Spatial, MonoOutputIsLeftUntouched) {
    const std::vector<float> mono = Noise(8192);
    // One channel: mono output must come through unchanged.
    UseSignal(mono, 1);
    SwitchOn();
    EXPECT_TRUE(DspEnabled[kGroupSpatial]);
    const std::vector<float> out = Pull(8192);
    ASSERT_EQ(out.size(), mono.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], mono[i]);
}

TEST_F(Spatial, MissingOrIncompleteModuleIsReportedAndTheSwitchGoesOff) {
    for (const std::string& path : {std::string("/nonexistent/lib/libphonon.so"), TestModule("libphonon_partial.so")}) {
        SetSpatialLibraryPath(path);
        UseSignal(Stereo(Noise(4096), 1, 1));
        scoped_.host.messageBoxes.clear();
        SwitchOn();
        // The switch-on is announced even when loading fails; the failure shows only in the
        // message box and the switch.
        EXPECT_EQ(Said(), "3D Audio enabled");  // the requested state is announced
        EXPECT_FALSE(DspEnabled[kGroupSpatial]);
        ASSERT_EQ(scoped_.host.messageBoxes.size(), 1u) << path;
        EXPECT_EQ(scoped_.host.messageBoxes[0].text, kLoadError);
        EXPECT_EQ(scoped_.host.messageBoxes[0].caption, "3D Audio Error");
        EXPECT_EQ(scoped_.host.messageBoxes[0].style, MB_OK | MB_ICONERROR);
        // Every later attempt gives the same answer without loading again.
        EXPECT_FALSE(InitSpatial(44100));
        EXPECT_EQ(SpatialErrorText(), kLoadError);
        // The effects and stream are freed each time round, so the next path starts on a fresh
        // stream.
        RemoveAllEffects();
        BASS_StreamFree(stream_);
        stream_ = 0;
    }
}

TEST_F(Spatial, FaultsInsideTheModuleSwitchOffAndAreReportedWhilePlayingGoesOn) {
    const std::string module = TestModule("libphonon_faulty.so");
    struct Case {
        int kind;
        const char* code;
    } cases[] = {{1, "0xC0000005"}, {2, "0xE06D7363"}, {3, "0xC0000094"}};
    const std::vector<float> signal = Stereo(Noise(4096), 1, 1);
    for (const Case& c : cases) {
        SetSpatialLibraryPath(module);
        UseSignal(signal);
        SwitchOn();
        // Clears the switch-on announcement out of the way; later speech is read from speech_.
        Said();
        ASSERT_TRUE(DspEnabled[kGroupSpatial]) << SpatialErrorText();
        // One block runs before the fault is armed, so the module is loaded and processing when
        // the fault fires.
        Pull(1024);
        ArmFault(module, c.kind, 0);
        Pull(1024);  // the fault happens here
        // The crash takes effect only once the posted message is handled here, so the switch is
        // checked after pumping.
        PumpMain();
        EXPECT_FALSE(DspEnabled[kGroupSpatial]);
        EXPECT_EQ(speech_->Last(), std::string("3D Audio crashed at step 5 dot 160 with exception ") + c.code +
                                       ". 120 is fill, 130 is deinterleave, 150 is surround, 160 is binaural, 170 is "
                                       "done.");
        // The audio keeps coming, dry.
        const std::vector<float> after = Pull(1024);
        ASSERT_EQ(after.size(), 2048u);
        RemoveAllEffects();
        BASS_StreamFree(stream_);
        stream_ = 0;
    }
}

TEST_F(Spatial, FaultWhileSwitchingOnIsShownAsTheModulesCrash) {
    const std::string module = TestModule("libphonon_faulty.so");
    SetSpatialLibraryPath(module);
    UseSignal(Stereo(Noise(4096), 1, 1));
    // Load it once, then arm the silent first block of the next start.
    ASSERT_TRUE(InitSpatial(22050));
    ArmFault(module, 1, 0);
    SwitchOn();
    EXPECT_FALSE(DspEnabled[kGroupSpatial]);
    ASSERT_EQ(scoped_.host.messageBoxes.size(), 1u);
    EXPECT_EQ(scoped_.host.messageBoxes[0].text,
              "Steam Audio crashed with an access violation (0xC0000005) during processing. libphonon.so may be "
              "incompatible with this system.");
    // Switching on again works.
    SwitchOn();
    EXPECT_TRUE(DspEnabled[kGroupSpatial]);
}

TEST_F(Spatial, ChangesWhilePlayingDoNotClick) {
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 300.0 * i / 44100.0);
    UseSignal(Stereo(tone, 1.0f, 0.6f));
    SwitchOn();
    ASSERT_TRUE(DspEnabled[kGroupSpatial]);
    // The steepest step of the tone in any of the settings visited, held.
    float steady = MaxStep(Pull(4096), 1024);  // dry is part of it too
    // Visits all 32 combinations of the five settings, so the bound covers the sharpest settled
    // state of any of them.
    for (float mode : {0.0f, 1.0f}) {
        for (float rear : {0.0f, 1.0f}) {
            for (float rotation : {-90.0f, 90.0f}) {
                for (float width : {15.0f, 90.0f}) {
                    for (float x : {0.0f, 1.0f}) {
                        SetParam(kParamSpatialMode, mode);
                        SetParam(kParamSpatialRearCenter, rear);
                        SetParam(kParamSpatialRotation, rotation);
                        SetParam(kParamSpatialWidth, width);
                        SetParam(kParamSpatialX, x);
                        steady = std::fmax(steady, MaxStep(Pull(4096), 1024));
                    }
                }
            }
        }
    }
    // Crossfades and glides bend the signal a little more than a steady
    // setting does; a step between two settings bends it many times more.
    const float bound = steady * 3.0f;
    std::vector<float> last = Pull(300);
    // Rotation changes on every pull, and the others on every 3rd, 4th, 5th, 7th, 11th and 13th;
    // the effect is toggled at 0, 13, 26, 39 and 52, so it ends switched off.
    for (int i = 0; i < 60; ++i) {
        SetParam(kParamSpatialRotation, (i % 2) ? 90.0f : -90.0f);
        SetParam(kParamSpatialWidth, (i % 3) ? 15.0f : 90.0f);
        SetParam(kParamSpatialX, (i % 4) ? 0.0f : 1.0f);
        if (i % 5 == 0) SetParam(kParamSpatialMode, (i / 5) % 2 ? 0.0f : 1.0f);
        if (i % 7 == 0) SetParam(kParamSpatialRearCenter, (i / 7) % 2 ? 1.0f : 0.0f);
        if (i % 11 == 0) SetParam(kParamSpatialBlend, (i / 11) % 2 ? 100.0f : 40.0f);
        if (i % 13 == 0) ToggleDspEffect(kGroupSpatial);
        std::vector<float> part = Pull(300);
        // Across the boundary of the two pulls too.
        part.insert(part.begin(), last.end() - 4, last.end());
        ASSERT_LE(MaxStep(part, 0), bound) << i;
        last = std::move(part);
    }
}

TEST_F(Spatial, SurroundUsesFiveOrSixSpeakersAndModeChangesRebuildQuietly) {
    UseSignal(Stereo(Noise(44100), 1.0f, 0.5f));
    SwitchOn();
    Said();
    // Mode 1 is surround; with the rear speaker set on in SetUp this is the six-speaker layout.
    SetParam(kParamSpatialMode, 1.0f);
    ASSERT_TRUE(TheSpatialEngine()->initialised.load());
    EXPECT_TRUE(TheSpatialEngine()->surround.load());
    EXPECT_TRUE(scoped_.host.messageBoxes.empty());
    const std::vector<float> six = Pull(8192);
    SetParam(kParamSpatialRearCenter, 0.0f);
    // A block is pulled and dropped so the change to five speakers has passed before measuring.
    Pull(1024);
    const std::vector<float> five = Pull(8192);
    for (float s : six) ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(ChannelPower(six, 0, 1024), 1e-4);
    EXPECT_GT(ChannelPower(five, 0, 1024), 1e-4);
    EXPECT_NE(ChannelPower(six, 0, 1024), ChannelPower(five, 0, 1024));
    SetParam(kParamSpatialMode, 0.0f);
    EXPECT_TRUE(TheSpatialEngine()->initialised.load());
    EXPECT_FALSE(TheSpatialEngine()->surround.load());
    EXPECT_GT(ChannelPower(Pull(4096), 0, 1024), 1e-4);
    // Neither the layout nor the mode change says anything.
    EXPECT_EQ(Said(), "");
}

TEST_F(Spatial, LowAndHighOutputRatesRender) {
    for (int rate : {8000, 192000}) {
        // Only the left channel sounds, so the left output must stay louder at both extreme rates.
        UseSignal(Stereo(Noise(rate / 4), 1.0f, 0.0f), 2, rate);
        SwitchOn();
        ASSERT_TRUE(DspEnabled[kGroupSpatial]) << rate << " " << SpatialErrorText();
        EXPECT_EQ(TheSpatialEngine()->rate, rate);
        const std::vector<float> out = Pull(rate / 4);
        EXPECT_GT(ChannelPower(out, 0, 1024), ChannelPower(out, 1, 1024)) << rate;
        // Switches the effect off before the stream is freed, so the next rate starts with it off.
        ToggleDspEffect(kGroupSpatial);
        RemoveAllEffects();
        BASS_StreamFree(stream_);
        stream_ = 0;
    }
}

// The real output path: a stream playing on the clock-driven null device
// while 3D audio and its layout are switched a hundred times.
TEST_F(Spatial, TogglingAHundredTimesWhilePlaying) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    // A lambda without captures converts with unary + to the plain function pointer BASS takes;
    // the static phase carries over between calls, so the tone continues across buffers.
    auto tone = [](HSTREAM, void* buffer, DWORD length, void*) -> DWORD {
        static double phase = 0;
        auto* f = static_cast<float*>(buffer);
        // Writes whole stereo pairs only, stopping before a stray last sample.
        for (DWORD i = 0; i + 1 < length / sizeof(float); i += 2) {
            f[i] = f[i + 1] = 0.3f * static_cast<float>(std::sin(phase));
            phase += 2.0 * M_PI * 440.0 / 44100.0;
        }
        return length;
    };
    const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, +tone, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    TheEngine().outputStream = s;
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    // A hundred toggles 3 ms apart, about 300 ms of playing; the mode changes at i = 3, 13, ...
    // 93, alternating between surround and stereo.
    for (int i = 0; i < 100; ++i) {
        ToggleDspEffect(kGroupSpatial);
        if (i % 10 == 3) SetParam(kParamSpatialMode, (i / 10) % 2 ? 0.0f : 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_FALSE(DspEnabled[kGroupSpatial]);  // an even number of switches
    // The stream must still be playing after all the switching.
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    RemoveAllEffects();
    BASS_StreamFree(s);
    TheEngine().outputStream = 0;
    BASS_Free();
}

}  // namespace
}  // namespace tl::test
