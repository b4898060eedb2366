// A stand-in HRTF module for the crash-guard tests: the seven entry points
// with trivial objects, and tl_fault_arm to make the next Apply (or the
// next effect creation) fault in a chosen way. Built without the
// functions named in TL_LEAVE_OUT as an incomplete module.

#include <csignal>
#include <cstring>
#include <stdexcept>

#include "platform/phonon/phonon_api.h"

struct PhononContextObject { int unused; };
struct PhononHrtfObject { int unused; };
struct PhononBinauralObject { int unused; };

namespace {

// 0 none, 1 access violation, 2 C++ exception, 3 integer division by zero.
volatile int g_kind = 0;
volatile int g_where = 0;  // 0 Apply, 1 effect creation
volatile int g_zero = 0;

void Fault() {
    const int kind = g_kind;
    g_kind = 0;
    if (kind == 1) {
        volatile int* p = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(g_zero) + 16);
        *p = 1;
    } else if (kind == 2) {
        throw std::runtime_error("renderer failure");
    } else if (kind == 3) {
        volatile int one = 1;
        volatile int x = one / g_zero;
        (void)x;
    }
}

}  // namespace

extern "C" {

PHONON_EXPORT void tl_fault_arm(int kind, int where) {
    g_where = where;
    g_kind = kind;
}

PhononResult iplContextCreate(const PhononContextSettings*, PhononContext* c) {
    *c = new PhononContextObject{};
    return PHONON_OK;
}
void iplContextRelease(PhononContext* c) {
    delete *c;
    *c = nullptr;
}
#ifndef TL_LEAVE_OUT_HRTF
PhononResult iplHRTFCreate(PhononContext, const PhononAudioSettings*, const PhononHrtfSettings*, PhononHrtf* h) {
    *h = new PhononHrtfObject{};
    return PHONON_OK;
}
#endif
void iplHRTFRelease(PhononHrtf* h) {
    delete *h;
    *h = nullptr;
}
PhononResult iplBinauralEffectCreate(PhononContext, const PhononAudioSettings*, const PhononBinauralSettings*,
                                     PhononBinaural* e) {
    if (g_where == 1) Fault();
    *e = new PhononBinauralObject{};
    return PHONON_OK;
}
void iplBinauralEffectRelease(PhononBinaural* e) {
    delete *e;
    *e = nullptr;
}
PhononEffectState iplBinauralEffectApply(PhononBinaural, const PhononBinauralParams*, const PhononAudioBuffer* in,
                                         PhononAudioBuffer* out) {
    if (g_where == 0) Fault();
    std::memcpy(out->data[0], in->data[0], sizeof(float) * in->numSamples);
    std::memcpy(out->data[1], in->data[0], sizeof(float) * in->numSamples);
    return PHONON_TAIL_REMAINING;
}

}  // extern "C"
