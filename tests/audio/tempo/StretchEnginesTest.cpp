// The Speedy and Signalsmith engines, pulled offline through their stream
// callbacks: duration under tempo, pitch under transposition, the end of
// the track, seeking (also past the end and after it), odd formats, and the
// speed and pitch mappings of each engine.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/engine_env.h"
#include "audio/tempo/signalsmith_processor.h"
#include "audio/tempo/speedy_processor.h"

namespace tl::test {
namespace {

struct Rendered {
    std::vector<float> samples;  // interleaved
    bool ended = false;
};

using Fill = std::function<DWORD(void*, DWORD)>;

// Pulls 256-frame buffers until the stream ends (or `maxFrames` came).
Rendered Render(const Fill& fill, int channels, long maxFrames) {
    Rendered r;
    std::vector<float> buf(static_cast<size_t>(256 * channels));
    while (static_cast<long>(r.samples.size()) / channels < maxFrames) {
        const DWORD got = fill(buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
        const size_t n = (got & ~BASS_STREAMPROC_END) / sizeof(float);
        r.samples.insert(r.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        if (got & BASS_STREAMPROC_END) {
            r.ended = true;
            break;
        }
    }
    return r;
}

// Rising zero crossings per second of channel 0 over the middle half.
double Frequency(const std::vector<float>& x, int channels, int rate) {
    const size_t frames = x.size() / static_cast<size_t>(channels);
    int crossings = 0;
    for (size_t i = frames / 4 + 1; i < frames * 3 / 4; ++i)
        if (x[(i - 1) * channels] < 0.0f && x[i * channels] >= 0.0f) ++crossings;
    return crossings / (static_cast<double>(frames / 2) / rate);
}

// A 16-bit WAV file of a 440 Hz sine on every channel (written here: quick,
// and the same signal on all channels whatever their number).
bool WriteSine(const std::string& path, double seconds, int rate, int channels, double amplitude) {
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<int16_t> frame(static_cast<size_t>(channels));
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * 440.0 * i / rate);
        std::fill(frame.begin(), frame.end(), static_cast<int16_t>(std::lround(v * 32767.0)));
        std::fwrite(frame.data(), 2, frame.size(), f);
    }
    return std::fclose(f) == 0;
}

bool Audible(const std::vector<float>& x) {
    for (float v : x)
        if (std::fabs(v) > 0.05f) return true;
    return false;
}

enum class Kind { Speedy, SpeedyNonlinear, SignalsmithDefault, SignalsmithCheaper };

struct Engine {
    std::unique_ptr<TempoProcessor> processor;
    Fill fill;
};

Engine Make(Kind kind) {
    AppSettings& s = TheSettings();
    s.nonlinearSpeedup = kind == Kind::SpeedyNonlinear;
    s.preset = kind == Kind::SignalsmithCheaper ? 1 : 0;
    Engine e;
    if (kind == Kind::Speedy || kind == Kind::SpeedyNonlinear) {
        auto p = std::make_unique<SpeedyProcessor>();
        SpeedyProcessor* raw = p.get();
        e.fill = [raw](void* b, DWORD n) { return raw->FillOutput(b, n); };
        e.processor = std::move(p);
    } else {
        auto p = std::make_unique<SignalsmithProcessor>();
        SignalsmithProcessor* raw = p.get();
        e.fill = [raw](void* b, DWORD n) { return raw->FillOutput(b, n); };
        e.processor = std::move(p);
    }
    return e;
}

const char* Name(Kind k) {
    switch (k) {
        case Kind::Speedy: return "Speedy";
        case Kind::SpeedyNonlinear: return "Speedy nonlinear";
        case Kind::SignalsmithDefault: return "Signalsmith default";
        case Kind::SignalsmithCheaper: return "Signalsmith cheaper";
    }
    return "?";
}

class StretchEnginesTest : public EngineTest {
protected:
    std::string File(double seconds, int rate, int channels, double amplitude = 0.5) {
        const std::string path = dir.File("t" + std::to_string(counter++) + ".wav");
        EXPECT_TRUE(WriteSine(path, seconds, rate, channels, amplitude));
        return path;
    }
    HSTREAM Decoder(const std::string& path) {
        return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    }
    void TearDown() override {
        for (HSTREAM s : sources) BASS_StreamFree(s);
        EngineTest::TearDown();
    }
    // A decoder of `path` attached to a new engine of `kind`.
    Engine Attach(Kind kind, const std::string& path, float tempo = 0.0f, float pitch = 0.0f) {
        Engine e = Make(kind);
        const HSTREAM source = Decoder(path);
        EXPECT_NE(source, 0u);
        sources.push_back(source);
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(source, &info);
        e.processor->SetTempo(tempo);
        e.processor->SetPitch(pitch);
        EXPECT_NE(e.processor->Initialize(source, static_cast<float>(info.freq)), 0u) << Name(kind);
        return e;
    }
    int counter = 0;
    std::vector<HSTREAM> sources;
};

const Kind kAllKinds[] = {Kind::Speedy, Kind::SpeedyNonlinear, Kind::SignalsmithDefault, Kind::SignalsmithCheaper};

TEST_F(StretchEnginesTest, DurationFollowsTempoAndFrequencyFollowsPitch) {
    struct Case {
        Kind kind;
        int rate, channels;
        double seconds;
        float tempo, pitch;
        double amplitude = 0.5;
    };
    const Case cases[] = {
        {Kind::Speedy, 44100, 2, 4.0, 50, 0},
        {Kind::Speedy, 44100, 2, 4.0, 200, 0},
        {Kind::Speedy, 44100, 2, 3.0, 0, 12},
        {Kind::Speedy, 44100, 2, 3.0, 100, -12},
        {Kind::Speedy, 8000, 1, 3.0, -50, 0},
        {Kind::Speedy, 48000, 6, 2.0, 50, 5},
        {Kind::Speedy, 192000, 2, 1.5, 200, 0},
        {Kind::SpeedyNonlinear, 22050, 1, 6.0, 200, 0},
        {Kind::SpeedyNonlinear, 44100, 2, 4.0, 0, 0},
        {Kind::SignalsmithDefault, 44100, 2, 6.0, 50, 0},
        {Kind::SignalsmithDefault, 44100, 2, 8.0, 200, 0},
        {Kind::SignalsmithDefault, 44100, 2, 3.0, 0, 12},
        {Kind::SignalsmithDefault, 44100, 2, 2.0, -50, 0},
        {Kind::SignalsmithDefault, 8000, 1, 8.0, 0, -12},
        {Kind::SignalsmithCheaper, 44100, 2, 8.0, 200, 0},
        {Kind::SignalsmithCheaper, 48000, 6, 3.0, 50, 7},
        {Kind::SignalsmithCheaper, 192000, 2, 3.0, 100, 0},
        {Kind::Speedy, 44100, 2, 2.0, 100, 0, 0.0},  // silence
        {Kind::SignalsmithCheaper, 44100, 2, 4.0, 100, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.rate << " Hz x" << c.channels << " tempo "
                                        << c.tempo << " pitch " << c.pitch << " amplitude " << c.amplitude);
        Engine e = Attach(c.kind, File(c.seconds, c.rate, c.channels, c.amplitude), c.tempo, c.pitch);
        const double speed = (c.tempo + 100.0) / 100.0;
        const double expected = c.seconds * c.rate / speed;
        const Rendered r = Render(e.fill, c.channels, static_cast<long>(expected * 2));
        EXPECT_TRUE(r.ended);
        const double frames = static_cast<double>(r.samples.size()) / c.channels;
        EXPECT_NEAR(frames, expected, expected * 0.01 + 256);
        if (c.amplitude > 0.0) {
            const double hz = 440.0 * std::pow(2.0, c.pitch / 12.0);
            EXPECT_NEAR(Frequency(r.samples, c.channels, c.rate), hz, hz * 0.02);
        } else {
            EXPECT_FALSE(Audible(r.samples));
        }
    }
}

TEST_F(StretchEnginesTest, TheEndCanBeSeekedAwayFromAndSeeksPastItEndTheTrack) {
    const std::string path = File(1.0, 22050, 2);
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Attach(kind, path, 100.0f);
        TempoProcessor& p = *e.processor;
        EXPECT_NEAR(p.GetLength(), 1.0, 0.001);
        const Rendered first = Render(e.fill, 2, 22050 * 4);
        ASSERT_TRUE(first.ended);
        // The stream keeps saying it ended.
        std::vector<float> buf(512);
        EXPECT_TRUE(e.fill(buf.data(), 2048) & BASS_STREAMPROC_END);

        p.SetPosition(0.5);  // after the end: plays again from there
        EXPECT_NEAR(p.GetPosition(), 0.5, 0.01);
        const Rendered again = Render(e.fill, 2, 22050 * 4);
        EXPECT_TRUE(again.ended);
        EXPECT_TRUE(Audible(again.samples));
        // The stretcher is not primed after a seek: its latency comes first.
        double latency = 0.0;
        if (auto* s = dynamic_cast<SignalsmithProcessor*>(&p)) latency = s->StretcherLatency();
        const double frames = static_cast<double>(again.samples.size()) / 2;
        EXPECT_GE(frames, 0.25 * 22050 * 0.95);  // the speech-aware mode keeps its average over seconds
        EXPECT_LE(frames, 0.25 * 22050 * 1.01 + 2 * latency + 256);

        p.SetPosition(5.0);  // past the end: the end
        EXPECT_NEAR(p.GetPosition(), 1.0, 0.01);
        const Rendered past = Render(e.fill, 2, 22050 * 4);
        EXPECT_TRUE(past.ended);
        EXPECT_FALSE(Audible(past.samples));

        p.SetPosition(-3.0);  // before the start: the start
        EXPECT_NEAR(p.GetPosition(), 0.0, 0.01);
        p.SetPosition(NAN);
        EXPECT_NEAR(p.GetPosition(), 0.0, 0.01);
    }
}

TEST_F(StretchEnginesTest, AFileShorterThanTheLatencyIsStillHeard) {
    const std::string path = File(0.03, 44100, 2);
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Attach(kind, path);
        const Rendered r = Render(e.fill, 2, 44100);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(Audible(r.samples));
        EXPECT_LT(r.samples.size(), static_cast<size_t>(2 * 44100 / 5));
    }
}

TEST_F(StretchEnginesTest, EnginesThatCannotAttachStayInactiveAndLeaveTheSource) {
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Make(kind);
        EXPECT_EQ(e.processor->Initialize(0, 44100.0f), 0u);
        EXPECT_FALSE(e.processor->IsActive());
        EXPECT_EQ(e.processor->GetPosition(), 0.0);
        e.processor->SetPosition(1.0);  // nothing to seek
        e.processor->Release();
        e.processor->Release();
    }
    // Without an output device the output stream cannot be made: the source
    // is handed back at its start for the fallback engine.
    ShutdownAudio();
    const std::string path = File(2.0, 44100, 2);
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Make(kind);
        const HSTREAM source = Decoder(path);
        sources.push_back(source);
        EXPECT_EQ(e.processor->Initialize(source, 44100.0f), 0u);
        EXPECT_FALSE(e.processor->IsActive());
        EXPECT_EQ(BASS_ChannelGetPosition(source, BASS_POS_BYTE), 0u);
    }
}

TEST_F(StretchEnginesTest, SpeedyMapsTempoRateAndPitchOntoTheSonicStream) {
    const struct { float tempo, rate, pitch, speed, factor; } cases[] = {
        {0, 1, 0, 1.0f, 1.0f},    {500, 1, 0, 6.0f, 1.0f},    {-95, 1, 0, 0.1f, 1.0f},
        {200, 1, 0, 3.0f, 1.0f},  {-75, 1, 0, 0.25f, 1.0f},  {0, 2, 0, 2.0f, 1.0f},
        {50, 2, 0, 3.0f, 1.0f},   {0, 1, 12, 1.0f, 2.0f},    {0, 1, -12, 1.0f, 0.5f},
        {NAN, 1, 0, 1.0f, 1.0f},
    };
    const std::string path = File(0.2, 8000, 1);
    for (const auto& c : cases) {
        Engine e = Attach(Kind::Speedy, path);
        auto& p = static_cast<SpeedyProcessor&>(*e.processor);
        p.SetTempo(c.tempo);
        p.SetRate(c.rate);
        p.SetPitch(c.pitch);
        EXPECT_FLOAT_EQ(p.SonicSpeed(), c.speed) << c.tempo << " " << c.rate;
        EXPECT_FLOAT_EQ(p.SonicPitch(), c.factor) << c.pitch;
        EXPECT_EQ(p.GetRate(), c.rate);
    }
}

TEST_F(StretchEnginesTest, SignalsmithBlocksAndTransposeFollowTheSettings) {
    const struct { float tempo, rate; int frames; } blocks[] = {
        {0, 1, 1024}, {200, 1, 341}, {-75, 1, 4096}, {-95, 1, 10240}, {900, 1, 102}, {0, 2, 512},
    };
    SignalsmithProcessor p;
    for (const auto& b : blocks) {
        p.SetTempo(b.tempo);
        p.SetRate(b.rate);
        EXPECT_EQ(p.OutputFramesFor(1024), b.frames) << b.tempo << " " << b.rate;
    }
    const std::string path = File(0.5, 44100, 2);
    TheSettings().tonalityLimit = 8000;
    Engine e = Attach(Kind::SignalsmithDefault, path, 0.0f, 3.0f);
    auto& q = static_cast<SignalsmithProcessor&>(*e.processor);
    EXPECT_NEAR(q.StretcherTonalityLimit(), 0.181, 0.001);
    EXPECT_EQ(q.StretcherSemitones(), 3.0);
    TheSettings().tonalityLimit = 0;  // read again at every pitch change
    q.SetPitch(-2.0f);
    EXPECT_EQ(q.StretcherTonalityLimit(), 0.0);
    EXPECT_EQ(q.StretcherSemitones(), -2.0);
    TheSettings().tonalityLimit = 4000;
    q.SetPosition(0.1);  // a seek keeps the limit
    EXPECT_NEAR(q.StretcherTonalityLimit(), 4000.0 / 44100.0, 0.001);
    EXPECT_EQ(q.StretcherSemitones(), -2.0);
}

TEST_F(StretchEnginesTest, SignalsmithOutputStartsWithTheTrackAndAfterASeekWithTheLatency) {
    // A tone that starts after 0.25 s of silence: the start of the track is
    // aligned by priming; after a seek the output waits for the latency.
    // (Shifted a semitone: at unity the stretcher is left out.)
    const std::string tone = File(1.0, 44100, 2);
    const std::string padded = dir.File("padded.wav");
    ASSERT_EQ(RunTool({"sox", tone, padded, "pad", "0.25", "0"}), 0);
    Engine e = Attach(Kind::SignalsmithCheaper, padded, 0.0f, 1.0f);
    auto& p = static_cast<SignalsmithProcessor&>(*e.processor);
    auto onset = [](const std::vector<float>& x) {
        for (size_t i = 0; i < x.size(); i += 2)
            if (std::fabs(x[i]) > 0.1f) return static_cast<double>(i / 2) / 44100.0;
        return -1.0;
    };
    EXPECT_NEAR(onset(Render(e.fill, 2, 44100 * 3).samples), 0.25, 0.02);
    p.SetPosition(0.0);
    const double latency = p.StretcherLatency() / 44100.0;
    EXPECT_NEAR(onset(Render(e.fill, 2, 44100 * 3).samples), 0.25 + latency, 0.02);
}

// Frames [from, to) of `x` are exactly `y`'s, and x has nothing but
// silence after them.
::testing::AssertionResult SameFrames(const std::vector<float>& x, const std::vector<float>& y, size_t from) {
    const size_t n = y.size() - from;
    if (x.size() < n) return ::testing::AssertionFailure() << x.size() << " samples for " << n;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[from + i]) return ::testing::AssertionFailure() << "sample " << i << ": " << x[i] << " for " << y[from + i];
    for (size_t i = n; i < x.size(); ++i)
        if (x[i] != 0.0f) return ::testing::AssertionFailure() << "sound after the end at sample " << i;
    return ::testing::AssertionSuccess();
}

// Tempo 0, pitch 0 and rate 1 change nothing: every engine hands the
// source's frames on untouched, from the start, after a seek and after
// leaving unity and coming back with a seek.
TEST_F(StretchEnginesTest, AtUnityEveryEnginePassesTheSourceThroughUntouched) {
    const std::string path = File(2.0, 44100, 2);
    const HSTREAM ref = Decoder(path);
    sources.push_back(ref);
    std::vector<float> source(2 * 44100 * 2);
    ASSERT_EQ(BASS_ChannelGetData(ref, source.data(), DWORD(source.size() * 4) | BASS_DATA_FLOAT),
              DWORD(source.size() * 4));
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Attach(kind, path);
        Rendered r = Render(e.fill, 2, 44100 * 3);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(SameFrames(r.samples, source, 0));
        e.processor->SetPosition(0.5);
        EXPECT_TRUE(SameFrames(Render(e.fill, 2, 44100 * 3).samples, source, 2 * 22050));
        e.processor->SetTempo(50.0f);
        Render(e.fill, 2, 4410);
        e.processor->SetTempo(0.0f);
        e.processor->SetPosition(1.0);
        EXPECT_TRUE(SameFrames(Render(e.fill, 2, 44100 * 3).samples, source, 2 * 44100));
    }
    // The tempo stream the default engine plays through.
    const HSTREAM t = BASS_FX_TempoCreate(Decoder(path), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    std::vector<float> out(source.size());
    EXPECT_EQ(BASS_ChannelGetData(t, out.data(), DWORD(out.size() * 4) | BASS_DATA_FLOAT), DWORD(out.size() * 4));
    EXPECT_TRUE(SameFrames(out, source, 0)) << "SoundTouch";
    BASS_StreamFree(t);
}

// The largest |x[n+1] - 2 x[n] + x[n-1]| of channel 0.
double MaxSecondDifference(const std::vector<float>& stereo) {
    double worst = 0.0;
    for (size_t f = 1; f + 1 < stereo.size() / 2; ++f)
        worst = std::max(worst, double(std::fabs(stereo[2 * (f + 1)] - 2 * stereo[2 * f] + stereo[2 * (f - 1)])));
    return worst;
}

// A steady tone while tempo and pitch step away from unity and back (the
// engine comes in and goes out again): the sharpest bend of the output
// stays within a few times the tone's own. A click, a jump between unrelated
// samples, shows as tens to hundreds of times.
TEST_F(StretchEnginesTest, LeavingAndReturningToUnityDoesNotClick) {
    const std::string path = File(4.0, 44100, 2);
    const double w = 2.0 * M_PI * 440.0 * 1.06 / 44100;  // a semitone up at most
    const double own = 0.5 * w * w;
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(Name(kind));
        Engine e = Attach(kind, path);
        std::vector<float> out;
        auto pull = [&] {
            const Rendered r = Render(e.fill, 2, 44100 * 3 / 10);
            out.insert(out.end(), r.samples.begin(), r.samples.end());
        };
        pull();
        e.processor->SetTempo(10.0f);
        pull();
        e.processor->SetTempo(0.0f);
        pull();
        e.processor->SetPitch(1.0f);
        pull();
        e.processor->SetPitch(0.0f);
        pull();
        if (kind == Kind::SignalsmithCheaper) {
            // Its engine takes up its smooth pitch mode when the pitch
            // first moves under way (a crossfaded restart).
            e.processor->SetTempo(10.0f);
            pull();
            e.processor->SetPitch(1.0f);
            pull();
            e.processor->SetPitch(0.0f);
            pull();
        }
        EXPECT_LT(MaxSecondDifference(out), 4.0 * own);
    }
}

}  // namespace
}  // namespace tl::test
