/*
 * Convolves stereo audio with a loaded impulse response by uniformly partitioned overlap-add in
 * the frequency domain. SetResponse builds a Kernel holding every partition's spectrum and all
 * work buffers, then swaps it in. Process writes frames into the Kernel's input block, mixes the
 * previous block's result with the dry signal, and calls ProcessBlock once per full block. The
 * busy_ flag is the only guard between the installing thread and Process, and Process skips a
 * block rather than wait for that flag.
 */
#include "audio/effects/convolution.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tl {
namespace {

constexpr int kBins = ConvolutionEngine::kFftSize / 2 + 1;  // real signals: half spectrum

using Complex = std::complex<float>;

// The textbook complex product, without any of the infinity or NaN handling that the standard
// operator may add.
inline Complex Mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

// Everything one response needs, sized when it is built.
struct ConvolutionEngine::Kernel {
    std::string path;
    int outputRate = 44100;
    int irRate = 44100;
    int irChannels = 2;
    long irLength = 0;
    int partitions = 0;
    // Partition p's spectrum starts at p × kBins, and the history slots use the same layout.
    std::vector<Complex> irLeft, irRight;            // partitions × kBins
    std::vector<Complex> historyLeft, historyRight;  // partitions × kBins, a ring
    std::vector<float> inLeft, inRight;              // kBlock
    std::vector<Complex> work;                       // kFftSize
    std::vector<Complex> accLeft, accRight;          // kBins
    std::vector<float> outLeft, outRight;            // kFftSize: current block, then the tail
    int ring = 0;
    int fill = 0;

    void Clear() {
        std::fill(historyLeft.begin(), historyLeft.end(), Complex{});
        std::fill(historyRight.begin(), historyRight.end(), Complex{});
        std::fill(inLeft.begin(), inLeft.end(), 0.0f);
        std::fill(inRight.begin(), inRight.end(), 0.0f);
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        ring = 0;
        fill = 0;
    }
};

ConvolutionEngine::ConvolutionEngine() : fft_(kFftSize) {}
ConvolutionEngine::~ConvolutionEngine() = default;

bool ConvolutionEngine::SetResponse(const std::vector<float>& left, const std::vector<float>& right, int irRate,
                                    int irChannels, const std::string& path) {
    if (left.empty() || left.size() != right.size()) return false;
    auto k = std::make_unique<Kernel>();
    k->path = path;
    k->irRate = irRate;
    k->irChannels = irChannels;
    k->irLength = static_cast<long>(left.size());
    // Rounded up: a response of 2.5 blocks makes 3 partitions, and the last one holds half a block
    // of samples followed by zeros.
    k->partitions = static_cast<int>((left.size() + kBlock - 1) / kBlock);
    // Keeps the rate that Prepare set on the current response; with no response yet it stays
    // 44100.
    if (kernel_) k->outputRate = kernel_->outputRate;
    const size_t spectra = static_cast<size_t>(k->partitions) * kBins;
    k->irLeft.resize(spectra);
    k->irRight.resize(spectra);
    k->historyLeft.assign(spectra, Complex{});
    k->historyRight.assign(spectra, Complex{});
    k->inLeft.assign(kBlock, 0.0f);
    k->inRight.assign(kBlock, 0.0f);
    k->work.assign(kFftSize, Complex{});
    k->accLeft.assign(kBins, Complex{});
    k->accRight.assign(kBins, Complex{});
    k->outLeft.assign(kFftSize, 0.0f);
    k->outRight.assign(kFftSize, 0.0f);
    std::vector<Complex> buf(kFftSize);
    for (int p = 0; p < k->partitions; ++p) {
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& src = side == 0 ? left : right;
            std::fill(buf.begin(), buf.end(), Complex{});
            const size_t from = static_cast<size_t>(p) * kBlock;
            const size_t n = std::min<size_t>(kBlock, src.size() - from);
            for (size_t i = 0; i < n; ++i) buf[i] = {src[from + i], 0.0f};
            fft_.Forward(buf.data());
            // Only the first kBins bins are kept, because for a real input the rest mirror them.
            std::copy(buf.begin(), buf.begin() + kBins, (side == 0 ? k->irLeft : k->irRight).begin() + p * kBins);
        }
    }
    // Swap under the flag; the old response is freed here, on the GUI thread.
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    // After the swap k owns the old response, so that response is freed when this function
    // returns.
    kernel_.swap(k);
    // fresh_ makes the next Process snap its gains to their targets instead of gliding.
    fresh_ = true;
    busy_.store(false, std::memory_order_release);
    return true;
}

void ConvolutionEngine::Prepare(int rate) {
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    if (kernel_) {
        kernel_->outputRate = rate;
        kernel_->Clear();
    }
    fresh_ = true;
    busy_.store(false, std::memory_order_release);
}

bool ConvolutionEngine::IsLoaded() const { return kernel_ != nullptr; }
int ConvolutionEngine::Partitions() const { return kernel_ ? kernel_->partitions : 0; }
std::string ConvolutionEngine::Path() const { return kernel_ ? kernel_->path : std::string(); }

bool ConvolutionEngine::Process(float* frames, long count, float mixPercent, float gainDb) {
    if (frames == nullptr || count <= 0) return false;
    // A block that finds the flag taken passes through unchanged, and false is returned.
    if (busy_.exchange(true, std::memory_order_acquire)) return false;  // a response is being installed
    Kernel* k = kernel_.get();
    if (clearRequested_.exchange(false, std::memory_order_acquire)) {
        if (k != nullptr) k->Clear();
        fresh_ = true;
    }
    const bool processed = k != nullptr && k->partitions > 0;
    if (processed) {
        const float wet = mixPercent / 100.0f;
        const float dry = 1.0f - wet;
        // Mix 50 and gain -6 dB give wet 0.5, dry 0.5 and g ≈ 0.501 × 0.5 ≈ 0.25.
        const float g = std::pow(10.0f, gainDb / 20.0f) * wet;
        const int glide = audio::GlideFrames(k->outputRate);
        if (fresh_) {
            wet_.Snap(g);
            dry_.Snap(dry);
            fresh_ = false;
        } else {
            wet_.Set(g, glide);
            dry_.Set(dry, glide);
        }
        for (long i = 0; i < count; ++i) {
            float& l = frames[2 * i];
            float& r = frames[2 * i + 1];
            const float wg = wet_.Next(), dg = dry_.Next();
            k->inLeft[k->fill] = l;
            k->inRight[k->fill] = r;
            // The output read at fill was computed from the previous block, so the wet signal lags
            // the input by kBlock frames.
            l = wg * k->outLeft[k->fill] + l * dg;
            r = wg * k->outRight[k->fill] + r * dg;
            if (++k->fill == kBlock) {
                ProcessBlock(*k);
                k->fill = 0;
            }
        }
    }
    busy_.store(false, std::memory_order_release);
    return processed;
}

void ConvolutionEngine::ProcessBlock(Kernel& k) {
    const int n = kFftSize;
    // Both real inputs in one transform: z = left + i·right.
    for (int j = 0; j < kBlock; ++j) k.work[j] = {k.inLeft[j], k.inRight[j]};
    std::fill(k.work.begin() + kBlock, k.work.end(), Complex{});
    fft_.Forward(k.work.data());
    Complex* histL = &k.historyLeft[static_cast<size_t>(k.ring) * kBins];
    Complex* histR = &k.historyRight[static_cast<size_t>(k.ring) * kBins];
    for (int b = 0; b < kBins; ++b) {
        const Complex z = k.work[b];
        // (n - b) % n maps b = 0 to itself. With z = L + i·R, (Z[b] + conj Z[n-b]) / 2 is L's
        // spectrum, and the difference divided by 2i is R's spectrum.
        const Complex zc = std::conj(k.work[(n - b) % n]);
        histL[b] = (z + zc) * 0.5f;
        const Complex d = (z - zc) * 0.5f;
        histR[b] = {d.imag(), -d.real()};  // d / i
    }
    // Y = Σ_j history[ring - j] · IR[j].
    std::fill(k.accLeft.begin(), k.accLeft.end(), Complex{});
    std::fill(k.accRight.begin(), k.accRight.end(), Complex{});
    const int parts = k.partitions;
    for (int j = 0; j < parts; ++j) {
        // Partition j meets the block that is j steps older: with 3 partitions and ring 0, j = 0,
        // 1 and 2 read slots 0, 2 and 1.
        const int slot = (parts + k.ring - j) % parts;
        const Complex* hl = &k.historyLeft[static_cast<size_t>(slot) * kBins];
        const Complex* hr = &k.historyRight[static_cast<size_t>(slot) * kBins];
        const Complex* il = &k.irLeft[static_cast<size_t>(j) * kBins];
        const Complex* ir = &k.irRight[static_cast<size_t>(j) * kBins];
        for (int b = 0; b < kBins; ++b) {
            k.accLeft[b] += Mul(hl[b], il[b]);
            k.accRight[b] += Mul(hr[b], ir[b]);
        }
    }
    // Back in one transform: W = Y_L + i·Y_R, with the Hermitian halves.
    for (int b = 0; b < kBins; ++b) {
        const Complex yl = k.accLeft[b], yr = k.accRight[b];
        // Packs Y_L + i·Y_R in the low half and conj(Y_L) + i·conj(Y_R) in the mirrored bins, so
        // the inverse gives L in the real part and R in the imaginary part.
        k.work[b] = {yl.real() - yr.imag(), yl.imag() + yr.real()};
        if (b > 0 && b < n / 2) {
            const Complex cl = std::conj(yl), cr = std::conj(yr);
            k.work[n - b] = {cl.real() - cr.imag(), cl.imag() + cr.real()};
        }
    }
    fft_.Inverse(k.work.data());
    for (int j = 0; j < kBlock; ++j) {
        // Overlap-add: this block's head plus the previous block's tail becomes the next output,
        // and this block's second half is kept as the new tail.
        k.outLeft[j] = k.outLeft[kBlock + j] + k.work[j].real();
        k.outRight[j] = k.outRight[kBlock + j] + k.work[j].imag();
        k.outLeft[kBlock + j] = k.work[kBlock + j].real();
        k.outRight[kBlock + j] = k.work[kBlock + j].imag();
    }
    // Advanced last, so the next block overwrites the oldest history slot.
    k.ring = (k.ring + 1) % parts;
}

}  // namespace tl
