/*
 * Turns on flushing of subnormal floats in the calling thread's floating-point control register.
 * On x86 that is the MXCSR FTZ and DAZ bits, on AArch64 FPCR.FZ, and elsewhere nothing, where
 * HasFlush is always false. The four helpers hold the platform-specific part, and the public
 * functions and the scoped guard are built only on them.
 */
#include "platform/audio/mix/denormals.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TL_HAVE_MXCSR 1
#endif

namespace tl::audio {

namespace {

#if defined(TL_HAVE_MXCSR)
constexpr unsigned kFlushBits = 0x8000u | 0x0040u;  // FTZ | DAZ
unsigned long ReadState() { return _mm_getcsr(); }
void WriteState(unsigned long s) { _mm_setcsr(static_cast<unsigned>(s)); }
unsigned long WithFlush(unsigned long s) { return s | kFlushBits; }
// Both bits are required here, so a register with only one of them set counts as off and gets
// both.
bool HasFlush(unsigned long s) { return (s & kFlushBits) == kFlushBits; }
#elif defined(__aarch64__)
constexpr unsigned long kFlushBits = 1ul << 24;  // FPCR.FZ
unsigned long ReadState() {
    unsigned long s;
    asm volatile("mrs %0, fpcr" : "=r"(s));
    return s;
}
void WriteState(unsigned long s) { asm volatile("msr fpcr, %0" : : "r"(s)); }
unsigned long WithFlush(unsigned long s) { return s | kFlushBits; }
bool HasFlush(unsigned long s) { return (s & kFlushBits) != 0; }
#else
unsigned long ReadState() { return 0; }
void WriteState(unsigned long) {}
unsigned long WithFlush(unsigned long s) { return s; }
bool HasFlush(unsigned long) { return false; }
#endif

}  // namespace

void EnableFlushToZero() { WriteState(WithFlush(ReadState())); }

bool FlushToZeroEnabled() { return HasFlush(ReadState()); }

// Writes the register only when the modes were off, and the destructor restores it only in that
// case. A thread that already had them is left untouched, while any other change made to the
// register inside the scope is undone with the restore.
ScopedFlushToZero::ScopedFlushToZero() : saved_(ReadState()) {
    if (!HasFlush(saved_)) WriteState(WithFlush(saved_));
}

ScopedFlushToZero::~ScopedFlushToZero() {
    if (!HasFlush(saved_)) WriteState(saved_);
}

}  // namespace tl::audio
