#pragma once
// One binaural renderer: a mono block in, the two ears out, by uniformly
// partitioned overlap-save convolution (FFT of two blocks, one partition
// per block of the response). A change of response is a raised-cosine
// crossfade over the block between the old and the new response applied
// to the same input history, so a moving source never steps the signal.
// Changes of the spatial blend glide over the block.
//
// Process allocates nothing and takes no lock.

#include <complex>
#include <memory>
#include <vector>

#include <kiss_fftr.h>

#include "platform/phonon/hrtf_set.h"

namespace tl::phonon {

class BinauralRenderer {
public:
    // False from Valid() when the transforms could not be made.
    explicit BinauralRenderer(std::shared_ptr<const HrtfSet> set);
    ~BinauralRenderer();
    BinauralRenderer(const BinauralRenderer&) = delete;
    BinauralRenderer& operator=(const BinauralRenderer&) = delete;

    bool Valid() const { return forward_ != nullptr && inverse_ != nullptr; }
    const HrtfSet& Set() const { return *set_; }
    int Block() const { return set_->block; }

    // `in`, `left`, `right`: Block() frames each. `direction`: unit vector.
    void Process(const float* in, float* left, float* right, const float direction[3], float blend);

private:
    void Convolve(int index, float* left, float* right);

    std::shared_ptr<const HrtfSet> set_;
    kiss_fftr_cfg forward_ = nullptr;
    kiss_fftr_cfg inverse_ = nullptr;
    std::vector<float> window_;                 // fftSize: previous block, then this one
    std::vector<std::complex<float>> history_;  // partitions × bins, a ring of input spectra
    std::vector<std::complex<float>> acc_;      // bins
    std::vector<float> time_;                   // fftSize
    std::vector<float> fadeLeft_, fadeRight_;   // block: the new response during a crossfade
    std::vector<float> fadeCurve_;              // block: 0 -> 1, raised cosine
    int ring_ = 0;
    int current_ = -1;  // response in use; -1 before the first block
    float lastDirection_[3] = {0.0f, 0.0f, 0.0f};  // direction of the last block and its response
    int lastTarget_ = -1;
    float blend_ = -1.0f;  // blend of the last block; -1 before the first
};

}  // namespace tl::phonon
