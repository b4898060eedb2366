/*
 * Implements the Fft class. The constructor precomputes the bit-reversal permutation and the N/2
 * twiddle factors. Transform applies them to the forward pass, and to the inverse pass with
 * conjugated twiddles. Inverse then scales by 1/N.
 */
#include "audio/effects/fft.h"

#include <cmath>
#include <utility>

namespace tl {

Fft::Fft(int n) {
    // A size that is not a power of two leaves n_ at 0, so IsValid() is false and Transform
    // returns at once. For example, with n = 6, 6 & 5 = 4.
    if (n < 2 || (n & (n - 1)) != 0) return;
    n_ = n;
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    bitReverse_.resize(n);
    for (int i = 0; i < n; ++i) {
        int r = 0;
        // r mirrors the low `bits` bits of i. For example, with n = 8, i = 1 (001) gives r = 4
        // (100).
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    twiddles_.resize(n / 2);
    for (int k = 0; k < n / 2; ++k) {
        const double a = -2.0 * M_PI * k / n;
        twiddles_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
}

void Fft::Transform(std::complex<float>* data, bool inverse) const {
    if (n_ == 0 || data == nullptr) return;
    for (int i = 0; i < n_; ++i) {
        const int j = bitReverse_[i];
        // The test j > i swaps each pair once; swapping again at the partner index would undo it.
        if (j > i) std::swap(data[i], data[j]);
    }
    for (int len = 2; len <= n_; len <<= 1) {
        const int half = len >> 1;
        // For len = 2, the stride is n/2 and only twiddle 0 is used. For len = n, the stride is 1
        // and every twiddle is used.
        const int stride = n_ / len;  // twiddle step for this stage
        for (int start = 0; start < n_; start += len) {
            for (int k = 0; k < half; ++k) {
                // Written out: std::complex's operator* checks for NaN/inf
                // and is several times slower.
                const float wr = twiddles_[k * stride].real();
                // The inverse uses the conjugate e^(+2πik/N), taken from the same table.
                const float wi = inverse ? -twiddles_[k * stride].imag() : twiddles_[k * stride].imag();
                const std::complex<float> u = data[start + k];
                const std::complex<float> x = data[start + k + half];
                const std::complex<float> v{x.real() * wr - x.imag() * wi, x.real() * wi + x.imag() * wr};
                data[start + k] = u + v;
                data[start + k + half] = u - v;
            }
        }
    }
}

void Fft::Inverse(std::complex<float>* data) const {
    Transform(data, true);
    // Transform's early return does not stop Inverse, so the guard is repeated here before
    // scaling.
    if (n_ == 0 || data == nullptr) return;
    const float scale = 1.0f / n_;
    for (int i = 0; i < n_; ++i) data[i] *= scale;
}

}  // namespace tl
