/*
 * Loads a SOFA data set through libmysofa, from a file or from bytes in memory, resampled to the
 * output rate, and turns it into an HrtfSet ready for block convolution. LoadHrtfSet checks that
 * the data set holds usable two-ear responses, finds the longest response once onset delays are
 * added and silent tails dropped, and turns the source positions into unit vectors in the
 * listener's frame. It then cuts each left and right response into block-sized partitions and
 * stores their spectra, scaled by the level and by 1 / fftSize. Nearest picks a response for a
 * direction. Every failure returns null and fills the error text.
 */
#include "platform/phonon/hrtf_set.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <kiss_fftr.h>

namespace tl::phonon {
namespace {

// Deleter for the unique_ptr, so the libmysofa handle is closed on every return after the open,
// failures included.
struct EasyCloser {
    void operator()(MYSOFA_EASY* e) const { mysofa_close(e); }
};
// Deleter for the forward transform's configuration, freed on every return path.
struct FftrFree {
    void operator()(kiss_fftr_cfg c) const { kiss_fftr_free(c); }
};

// Gives the short reason shown in the load error message. Any code not listed here, MYSOFA_OK
// included, gets the generic text.
const char* SofaErrorText(int err) {
    switch (err) {
        case MYSOFA_INVALID_FORMAT: return "not a SOFA file";
        case MYSOFA_UNSUPPORTED_FORMAT: return "unsupported SOFA layout";
        case MYSOFA_NO_MEMORY: return "out of memory";
        case MYSOFA_READ_ERROR: return "cannot be read";
        case MYSOFA_INVALID_ATTRIBUTES: return "invalid attributes";
        case MYSOFA_INVALID_DIMENSIONS: return "invalid dimensions";
        case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED: return "mixed sampling rates";
        default: return "invalid or unreadable data";
    }
}

// Onset delay in frames of measurement m, ear r (the data set gives one per
// ear, or one per measurement and ear, in frames at the data set's rate).
int DelayFrames(const MYSOFA_HRTF& h, unsigned m, unsigned r) {
    // Uses one value per measurement and ear when there are exactly M × R delays, and one per ear
    // when there are at least R but fewer. Any other count gives 0. Example: M = 100, R = 2 with
    // 200 values reads index m * 2 + r; with 2 values it reads values[r].
    const MYSOFA_ARRAY& d = h.DataDelay;
    float v = 0.0f;
    if (d.values != nullptr && d.elements == h.M * h.R) v = d.values[m * h.R + r];
    else if (d.values != nullptr && d.elements >= h.R && d.elements < h.M * h.R) v = d.values[r];
    // Zero, negative and NaN delays all give 0. Other values are rounded to whole frames and
    // capped at 4096, which bounds the response length computed from them.
    if (!(v > 0.0f)) return 0;
    return std::min(static_cast<int>(std::lround(v)), 4096);
}

}  // namespace

// For unit vectors the largest dot product is the smallest angle. bestDot starts below -1, the
// lowest dot two unit vectors can have, so the first direction is always taken. Ties keep the
// earlier index. With count 0, or a NaN direction, the result is 0.
int HrtfSet::Nearest(const float dir[3]) const {
    int best = 0;
    float bestDot = -2.0f;
    const float* d = directions.data();
    for (int i = 0; i < count; ++i, d += 3) {
        const float dot = d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2];
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    return best;
}

std::shared_ptr<const HrtfSet> LoadHrtfSet(const HrtfSource& source, int rate, int block, bool normalise,
                                           float volume, std::string* error) {
    // Writes the reason when the caller gave a place for it, then yields the null set.
    auto fail = [&](const std::string& text) {
        if (error != nullptr) *error = text;
        return std::shared_ptr<const HrtfSet>();
    };
    int filterLength = 0, err = 0;
    std::unique_ptr<MYSOFA_EASY, EasyCloser> easy;
    // The name used in messages: the path, or a fixed label for data held in memory.
    const std::string name = source.data != nullptr ? std::string("(HRTF data in memory)") : source.path;
    if (source.data != nullptr) {
        // A size of zero or less is rejected before libmysofa sees the bytes.
        if (source.size <= 0) return fail("HRTF data in memory is empty");
        auto* bytes = reinterpret_cast<const char*>(source.data);
        easy.reset(normalise ? mysofa_open_data(bytes, source.size, static_cast<float>(rate), &filterLength, &err)
                             : mysofa_open_data_no_norm(bytes, source.size, static_cast<float>(rate), &filterLength,
                                                        &err));
    } else {
        // A missing file is told apart from one that does not parse.
        if (FILE* f = std::fopen(source.path.c_str(), "rb")) {
            // The file is only tested for opening here. libmysofa reopens it by path below.
            std::fclose(f);
        } else {
            return fail("HRTF data set " + source.path + " cannot be opened");
        }
        easy.reset(normalise ? mysofa_open(source.path.c_str(), static_cast<float>(rate), &filterLength, &err)
                             : mysofa_open_no_norm(source.path.c_str(), static_cast<float>(rate), &filterLength,
                                                   &err));
    }
    // A null handle, a null HRTF or any error code all fail. The message carries both the text and
    // the numeric code.
    if (!easy || easy->hrtf == nullptr || err != MYSOFA_OK) {
        char text[512];
        std::snprintf(text, sizeof text, "HRTF data set %s: %s (libmysofa error %d)", name.c_str(),
                      SofaErrorText(err), err);
        return fail(text);
    }
    const MYSOFA_HRTF& h = *easy->hrtf;
    // Needs at least two receivers; only the first two are used, reached with a stride of R.
    // Coordinates must be three per position, and there must be enough impulse-response and
    // position values for M measurements.
    if (h.R < 2 || h.M == 0 || h.N == 0 || h.C != 3 || h.DataIR.values == nullptr ||
        h.DataIR.elements < h.M * h.R * h.N || h.SourcePosition.values == nullptr ||
        h.SourcePosition.elements < h.M * 3) {
        return fail("HRTF data set " + name + " has no usable two-ear responses");
    }

    // Longest response after folding in the delays, and the cut of the
    // silent tail (below -90 dB of the loudest sample of the set).
    float peak = 0.0f;
    // The peak is taken over every receiver's samples. An infinite peak, or none above zero,
    // rejects the set.
    for (unsigned i = 0; i < h.M * h.R * h.N; ++i) peak = std::max(peak, std::fabs(h.DataIR.values[i]));
    if (!(peak > 0.0f) || !std::isfinite(peak)) return fail("HRTF data set " + name + " holds only silence");
    const float floor = peak * 3.2e-5f;
    // Starts at 1, so partitions is never 0.
    int length = 1;
    for (unsigned m = 0; m < h.M; ++m) {
        for (unsigned r = 0; r < 2; ++r) {
            const float* ir = h.DataIR.values + (static_cast<size_t>(m) * h.R + r) * h.N;
            // Stays -1 for a response that is silent throughout, which then adds only its delay.
            int last = -1;
            for (int i = static_cast<int>(h.N) - 1; i >= 0; --i) {
                if (std::fabs(ir[i]) > floor) {
                    last = i;
                    break;
                }
            }
            // Example: delay 20 and last loud sample at index 199 give 220 frames.
            length = std::max(length, DelayFrames(h, m, r) + last + 1);
        }
    }

    auto set = std::make_shared<HrtfSet>();
    set->rate = rate;
    set->block = block;
    set->fftSize = 2 * block;
    set->bins = block + 1;
    // Rounds up: a length of 220 with block 128 gives (220 + 127) / 128 = 2 partitions.
    set->partitions = (length + block - 1) / block;
    set->count = static_cast<int>(h.M);
    set->responseLength = length;
    set->directions.resize(static_cast<size_t>(h.M) * 3);
    // SOFA positions: +x ahead, +y left, +z up (made Cartesian by the open).
    for (unsigned m = 0; m < h.M; ++m) {
        const float* p = h.SourcePosition.values + m * 3;
        // Maps SOFA axes to the listener frame: X = -y, Y = z, Z = -x. Example: a source ahead at
        // (1, 0, 0) becomes (0, 0, -1).
        float v[3] = {-p[1], p[2], -p[0]};
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 0.0f && std::isfinite(len)) {
            for (float& c : v) c /= len;
        } else {
            // Positions of zero length or that are not finite are treated as straight ahead.
            v[0] = 0.0f, v[1] = 0.0f, v[2] = -1.0f;
        }
        std::copy(v, v + 3, set->directions.begin() + m * 3);
    }

    std::unique_ptr<kiss_fftr_state, FftrFree> fft(kiss_fftr_alloc(set->fftSize, 0, nullptr, nullptr));
    if (!fft) return fail("out of memory preparing the HRTF");
    const size_t perEar = static_cast<size_t>(set->partitions) * set->bins;
    // Laid out as count × ear × partition × bin; perEar is one ear's share, zero-initialised.
    set->spectra.assign(static_cast<size_t>(h.M) * 2 * perEar, {});
    // partitions × block frames, always at least length, so a delayed response fits without
    // reallocation.
    std::vector<float> padded(static_cast<size_t>(set->partitions) * block, 0.0f);
    std::vector<float> frame(set->fftSize);
    std::vector<kiss_fft_cpx> bins(set->bins);
    // Normalised sets are brought to a diffuse-field level: the responses
    // are scaled so that their energy, averaged over every measured
    // direction and both ears, is 1. Sound from all around then keeps the
    // loudness it had before rendering, whatever the data set's own
    // measurement level or the direction it was levelled at.
    double energy = 0.0;
    for (unsigned m = 0; m < h.M; ++m) {
        for (unsigned r = 0; r < 2; ++r) {
            const float* ir = h.DataIR.values + (static_cast<size_t>(m) * h.R + r) * h.N;
            for (unsigned i = 0; i < h.N; ++i)
                if (std::isfinite(ir[i])) energy += static_cast<double>(ir[i]) * ir[i];
        }
    }
    energy /= 2.0 * h.M;
    // Example: a mean energy of 4 gives a factor of 0.5. Without normalisation, or with zero
    // energy, the factor is 1.
    const float diffuse = normalise && energy > 0.0 ? static_cast<float>(1.0 / std::sqrt(energy)) : 1.0f;
    // Folds the level, the caller's volume and the inverse transform's 1 / fftSize into one
    // factor.
    const float scale = diffuse * volume / static_cast<float>(set->fftSize);
    for (unsigned m = 0; m < h.M; ++m) {
        for (unsigned r = 0; r < 2; ++r) {
            const float* ir = h.DataIR.values + (static_cast<size_t>(m) * h.R + r) * h.N;
            std::fill(padded.begin(), padded.end(), 0.0f);
            const int delay = DelayFrames(h, m, r);
            // Copies each sample shifted by its delay. It stops at length or at the end of the
            // data, and zeroes samples that are not finite.
            for (int i = 0; i + delay < length && i < static_cast<int>(h.N); ++i) {
                const float v = ir[i];
                padded[delay + i] = std::isfinite(v) ? v : 0.0f;
            }
            std::complex<float>* out = set->spectra.data() + (static_cast<size_t>(m) * 2 + r) * perEar;
            for (int p = 0; p < set->partitions; ++p) {
                // Each partition fills the first half of the frame and leaves the second half
                // zero. The product with a two-block input window then holds the linear
                // convolution in its second half, as overlap-save needs.
                std::fill(frame.begin(), frame.end(), 0.0f);
                std::copy(padded.begin() + static_cast<long>(p) * block, padded.begin() + static_cast<long>(p + 1) * block,
                          frame.begin());
                kiss_fftr(fft.get(), frame.data(), bins.data());
                // Stores the scaled bins of partition p at offset p × bins in this ear's run.
                for (int b = 0; b < set->bins; ++b) out[p * set->bins + b] = {bins[b].r * scale, bins[b].i * scale};
            }
        }
    }
    return set;
}

}  // namespace tl::phonon
