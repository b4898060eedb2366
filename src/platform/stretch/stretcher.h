#pragma once
// A block stretcher with a fixed latency: every Process call turns a number
// of planar input frames into exactly the requested number of output
// frames, and the ratio of the two counts sets the time stretch. Pitch is
// shifted in semitones. Built on Rubber Band's real-time mode.
//
// Not thread-safe: the owner serialises every call. Process allocates
// nothing once the first blocks have run at the largest ratio in use.

#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace tl::stretch {

enum class Engine {
    Finer,   // Rubber Band R3: the higher quality
    Faster,  // Rubber Band R2: about a third of the CPU
};

struct Layout {
    int sampleRate = 44100;   // Hz, 1000 .. 768000
    int channels = 2;         // 1 .. 8
    int blockSamples = 5292;  // analysis block: chooses the window (short below ~60 ms, long from ~180 ms)
    int intervalSamples = 1323;  // with splitComputation, input goes to the engine in pieces of this size
    bool splitComputation = false;  // spread the work over smaller pieces (steadier CPU per call)
    Engine engine = Engine::Finer;
};

class Stretcher {
public:
    Stretcher();
    ~Stretcher();
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // Sets up a fresh engine; false (and unconfigured) when the layout is
    // out of range or the engine could not be made.
    bool Configure(const Layout& layout);
    bool IsConfigured() const { return engine_ != nullptr; }
    const Layout& CurrentLayout() const { return layout_; }

    // Pitch shift in semitones (held within +-24). `tonalityLimit` is a
    // fraction of the sample rate, 0 for none: above it the spectrum is not
    // kept harmonic. Here a limit turns on formant preservation, which
    // keeps the upper spectral envelope (sibilance, vowel colour) in place
    // the way a tonality limit does for speech.
    void SetTransposeSemitones(double semitones, double tonalityLimit = 0.0);
    double TransposeSemitones() const { return semitones_; }
    double TonalityLimit() const { return tonalityLimit_; }

    // The pitch was shifted while the engine ran without its smooth pitch
    // mode (R2 at the original pitch): a restart (Reset, or a new
    // Configure) brings it in; until then pitch changes may step.
    bool WantsRestart() const {
        return engine_ != nullptr && layout_.engine == Engine::Faster && semitones_ != 0.0 && !consistentPitch_;
    }

    // Clears the audio held inside; settings stay. The next output starts
    // with Latency() x max(1, ratio) frames of silence before the first new
    // input frame, the ratio being that of the first Process after it.
    void Reset();

    // Frames by which output lags input at a ratio of 1: what the engine
    // holds before its first output for 1024-frame blocks (input latency)
    // plus the reserve kept so that every call can return whole blocks
    // while the engine delivers in hops (output latency).
    int InputLatency() const { return inputLatency_; }
    int OutputLatency() const { return outputLatency_; }
    int Latency() const { return inputLatency_ + outputLatency_; }
    // Output frames still owed for the input given since the last reset, as
    // asked of the engine: leading silence, what waits here and what the
    // engine still holds. The engine keeps the ratio to a fraction of a per
    // cent, so after the last input, processing silence for this many frames
    // and a little more lets all of it be heard.
    double PendingOutput() const;

    // `inputFrames` frames from `inputs` (one array per channel) in, exactly
    // `outputFrames` frames to `outputs` out. When the engine has not
    // produced enough yet (a sudden large slow-down) the rest is silence,
    // faded on both sides and counted in Underruns; the reserve then grows
    // back by asking the engine for a few per cent more for a while.
    void Process(const float* const* inputs, int inputFrames, float* const* outputs, int outputFrames);

    // Output frames that had to be filled with silence since Configure.
    long long Underruns() const { return underruns_; }

private:
    void Feed(const float* const* inputs, int frames);
    void Collect();
    void ApplyRatio(double ratio);
    void Restart();
    int MeasureInputLatency();
    size_t Buffered() const { return fifo_.empty() ? 0 : fifo_[0].size() - head_; }

    Layout layout_;
    std::unique_ptr<RubberBand::RubberBandStretcher> engine_;
    double semitones_ = 0.0;
    double tonalityLimit_ = 0.0;
    bool consistentPitch_ = false;  // R2 runs its resampler so pitch changes glide
    double ratio_ = 1.0;        // output / input of the last block
    double engineRatio_ = 1.0;  // what the engine was last asked for (ratio_ with the level correction)
    int inputLatency_ = 0;
    int outputLatency_ = 0;
    int feedChunk_ = 1024;
    long long discard_ = 0;    // engine output still to drop after a reset
    long long zerosDue_ = 0;   // silence still to hand out before the first new frame
    double expectedOut_ = 0.0; // engine output asked for the input fed since the reset
    long long engineOut_ = 0;  // engine output received since the reset
    bool fadeIn_ = true;       // the next frames handed out follow silence
    bool leadPending_ = false; // zerosDue_ is set by the first Process after a reset
    double target_ = 0.0;      // output kept in hand once the leading silence is over
    long long underruns_ = 0;
    // Planar output waiting to be handed out: fifo_[c][head_ .. end).
    std::vector<std::vector<float>> fifo_;
    size_t head_ = 0;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPtrs_;
    std::vector<const float*> zeroPtrs_;
    std::vector<const float*> inputPtrs_;
    std::vector<float> zeros_;
};

}  // namespace tl::stretch
