/*
 * Opens the built libphonon.so with dlopen, the way the player loads it, and resolves seven ipl
 * entry points by name into typed function pointers. The library path comes from TL_BINARY_DIR, or
 * from .. when that variable is unset. If loading fails, every pointer stays null. Complete is
 * true only when all seven resolved, and tests check it before calling through any pointer. The
 * destructor calls dlclose on the handle, so copying is deleted to stop two objects closing the
 * same handle.
 */
#pragma once
// The built lib/libphonon.so, opened with dlopen as the player opens it.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/phonon/phonon_api.h"

namespace tl::test {

struct PhononModule {
    void* handle = nullptr;
    PhononContextCreateFn contextCreate = nullptr;
    PhononContextReleaseFn contextRelease = nullptr;
    PhononHrtfCreateFn hrtfCreate = nullptr;
    PhononHrtfReleaseFn hrtfRelease = nullptr;
    PhononBinauralCreateFn effectCreate = nullptr;
    PhononBinauralReleaseFn effectRelease = nullptr;
    PhononBinauralApplyFn effectApply = nullptr;

    // With TL_BINARY_DIR=/build this gives /build/lib/libphonon.so; when the variable is unset it
    // gives ../lib/libphonon.so.
    static std::string BuiltPath() {
        const char* dir = std::getenv("TL_BINARY_DIR");
        return std::string(dir != nullptr ? dir : "..") + "/lib/libphonon.so";
    }
    PhononModule() {
        // RTLD_NOW resolves every undefined symbol at load time, so a library with broken
        // dependencies fails here and not later in a test; RTLD_LOCAL keeps its symbols out of the
        // global namespace.
        handle = dlopen(BuiltPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        // On failure dlerror keeps the reason, which the test fixture prints when Complete is
        // false.
        if (handle == nullptr) return;
        contextCreate = reinterpret_cast<PhononContextCreateFn>(dlsym(handle, "iplContextCreate"));
        contextRelease = reinterpret_cast<PhononContextReleaseFn>(dlsym(handle, "iplContextRelease"));
        hrtfCreate = reinterpret_cast<PhononHrtfCreateFn>(dlsym(handle, "iplHRTFCreate"));
        hrtfRelease = reinterpret_cast<PhononHrtfReleaseFn>(dlsym(handle, "iplHRTFRelease"));
        effectCreate = reinterpret_cast<PhononBinauralCreateFn>(dlsym(handle, "iplBinauralEffectCreate"));
        effectRelease = reinterpret_cast<PhononBinauralReleaseFn>(dlsym(handle, "iplBinauralEffectRelease"));
        effectApply = reinterpret_cast<PhononBinauralApplyFn>(dlsym(handle, "iplBinauralEffectApply"));
    }
    ~PhononModule() {
        if (handle != nullptr) dlclose(handle);
    }
    PhononModule(const PhononModule&) = delete;
    PhononModule& operator=(const PhononModule&) = delete;
    bool Complete() const {
        return contextCreate && contextRelease && hrtfCreate && hrtfRelease && effectCreate && effectRelease &&
               effectApply;
    }
};

}  // namespace tl::test
