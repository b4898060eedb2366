#pragma once
// Speech-aware local speed: a speed-up that spends the listening time where
// the words are. Each analysis hop (about 10 ms) is weighed by how fast its
// spectrum changes and how loud it is against the recent speech level:
// pauses and steady vowels get a higher local speed, consonant onsets and
// other transients a lower one. A running mean of the weights and a drift
// controller keep the requested average speed over a few seconds.
//
// Not thread-safe: one owner (the Sonic stream that uses it).

#include <memory>
#include <vector>

namespace tl::sonic {

class NonlinearSpeed {
public:
    // sampleRate in Hz (> 0), channels >= 1.
    NonlinearSpeed(int sampleRate, int channels);
    ~NonlinearSpeed();
    NonlinearSpeed(const NonlinearSpeed&) = delete;
    NonlinearSpeed& operator=(const NonlinearSpeed&) = delete;

    // Frames per hop: the unit Plan works on.
    int HopFrames() const { return hop_; }

    // 0 = every hop runs at the average speed; 1 = full variation. Values
    // outside 0..2 are held within it.
    void SetFactor(double factor);

    // Local speed for one hop of `HopFrames()` interleaved frames, given the
    // requested average and the output frames the stream has produced so
    // far. The variation grows with `speedUp`, the listener's speed-up, from
    // none at 1x (and below: slowing down stays linear) to full at 2x.
    double Plan(const float* interleaved, double averageSpeed, double speedUp, long long producedFrames);

    // Output produced minus what the average speed would have given for the
    // hops planned before: the drift the controller is paying back.
    double DriftFrames() const { return debtFrames_; }

private:
    struct Fft;
    // Relative output time of the newest hop: < 1 compress more, > 1 less.
    double Weight();

    const int rate_;
    const int channels_;
    const int frame_;  // analysis window, a power of two of about 20 ms
    const int hop_;    // frame_ / 2
    std::unique_ptr<Fft> fft_;
    std::vector<float> history_;  // the last frame_ mono samples
    std::vector<float> window_;   // Hann
    std::vector<float> windowed_;
    std::vector<float> magnitude_, previousMagnitude_;
    double factor_ = 1.0;
    double levelDb_ = -60.0;      // recent speech level (decaying peak)
    double weightHeld_ = 1.0;     // slow release after a transient
    double meanWeight_ = 1.0;     // running mean over a few seconds
    long long hops_ = 0;
    double debtFrames_ = 0.0;
    double expectedFrames_ = 0.0;  // output the average speed gives for the hops planned so far
};

}  // namespace tl::sonic
