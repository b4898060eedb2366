#pragma once
// Runs a call into outside code (the HRTF module) so that a fault inside
// it does not end the program: a SIGSEGV, SIGBUS, SIGILL or SIGFPE raised
// on this thread while the call runs, or a C++ exception leaving it,
// returns a code instead.
//
// Codes use the familiar exception numbers, so reports read the same on
// every system: 0xC0000005 access violation (SIGSEGV, SIGBUS), 0xC000001D
// illegal instruction (SIGILL), 0xC0000094 integer division by zero and
// 0xC0000090 other arithmetic faults (SIGFPE), 0xE06D7363 a C++ exception.
//
// The guarded call must not hold objects with destructors across the
// outside call (a fault leaves its frames without unwinding them). Faults
// outside a guarded call go to the handlers that were there before.
// Any thread; guards nest.

#include <cstdint>

namespace tl {

constexpr uint32_t kFaultAccessViolation = 0xC0000005u;
constexpr uint32_t kFaultIllegalInstruction = 0xC000001Du;
constexpr uint32_t kFaultIntegerDivide = 0xC0000094u;
constexpr uint32_t kFaultArithmetic = 0xC0000090u;
constexpr uint32_t kFaultCppException = 0xE06D7363u;

// 0 when fn(arg) returned normally, else the fault's code.
uint32_t RunFaultGuarded(void (*fn)(void*), void* arg);

template <class Fn>
uint32_t RunFaultGuarded(Fn& fn) {
    return RunFaultGuarded([](void* p) { (*static_cast<Fn*>(p))(); }, &fn);
}

}  // namespace tl
