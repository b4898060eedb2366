#pragma once
// A SOFA data set made ready for partitioned convolution at one output rate
// and block size: every measured direction's left and right responses
// (resampled, with their onset delays folded in, the silent tail cut) as
// spectra of block-sized partitions.

#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace tl::phonon {

// Debian's packaged data set (libmysofa1).
inline constexpr const char* kDefaultSofaPath = "/usr/share/libmysofa/default.sofa";

struct HrtfSet {
    int rate = 0;
    int block = 0;       // frames per Apply
    int fftSize = 0;     // 2 × block
    int bins = 0;        // fftSize / 2 + 1
    int partitions = 0;  // block-sized pieces of the longest response
    int count = 0;       // measured directions
    int responseLength = 0;  // frames of the longest response after the cut
    std::vector<float> directions;  // count × 3, unit vectors (+X right, +Y up, -Z ahead)
    // count × 2 (left, right) × partitions × bins; each already scaled by
    // 1 / fftSize for the unscaled inverse transform.
    std::vector<std::complex<float>> spectra;

    const std::complex<float>* Spectrum(int index, int ear) const {
        return spectra.data() + (static_cast<size_t>(index) * 2 + ear) * partitions * bins;
    }
    // The measured direction nearest to `dir` (a unit vector).
    int Nearest(const float dir[3]) const;
};

struct HrtfSource {
    std::string path;                    // a file, or
    const unsigned char* data = nullptr; // a file's bytes in memory
    long size = 0;
};

// Loads and prepares a data set; null with `error` filled on failure.
std::shared_ptr<const HrtfSet> LoadHrtfSet(const HrtfSource& source, int rate, int block, bool normalise,
                                           float volume, std::string* error);

}  // namespace tl::phonon
