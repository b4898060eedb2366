#pragma once
// In-place radix-2 complex FFT of a fixed power-of-two size: bit-reversal
// reordering, then butterfly stages of length 2, 4, ... N. The twiddle
// factors are computed once in double precision; Inverse divides by N.
// Forward and Inverse allocate nothing and may run on the update thread.

#include <complex>
#include <vector>

namespace tl {

class Fft {
public:
    // n must be a power of two >= 2; other sizes give IsValid() false and
    // transforms that do nothing.
    explicit Fft(int n);
    bool IsValid() const { return n_ > 0; }
    int Size() const { return n_; }

    void Forward(std::complex<float>* data) const { Transform(data, false); }
    void Inverse(std::complex<float>* data) const;

private:
    void Transform(std::complex<float>* data, bool inverse) const;

    int n_ = 0;
    std::vector<int> bitReverse_;                // swap partner of each index
    std::vector<std::complex<float>> twiddles_;  // e^(-2πik/N), k < N/2
};

}  // namespace tl
