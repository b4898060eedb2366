/*
 * Loads format add-on modules with dlopen and records each one's handle, resolved path and family
 * in one process-wide table guarded by a mutex. BASS_PluginLoad resolves the name and returns the
 * existing handle for a path already in the table. Otherwise it checks that the module exports a
 * known family name and the expected version before giving it the next handle. PluginOf and
 * FamilyEnabled scan that table under the lock. BASS_PluginFree removes one entry, or every entry,
 * under the lock and closes the modules only after releasing it.
 */
#include "platform/audio/decode/plugins.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/audio/decode/decoder.h"

namespace tl::audio {
namespace {

// The order must match FormatFamily's enumerators, because FamilyFromName turns index i into
// FormatFamily(i) and FamilyName indexes by the enum value; for example, "opus" at index 1 is
// FormatFamily::Opus.
constexpr std::array<const char*, size_t(FormatFamily::Count)> kFamilyNames = {
    "flac", "opus", "wma", "wavpack", "ape", "alac", "midi", "cd", "dsd", "hls", "mix", "aac"};

struct LoadedAddon {
    HPLUGIN handle;
    std::string path;
    FormatFamily family;
    void* module;  // dlopen handle
};

struct AddonTable {
    std::mutex lock;  // guards everything below
    std::vector<LoadedAddon> loaded;
    // The value is incremented before use, so the first add-on gets 0x7001 and no add-on gets 0,
    // which callers read as failure and BASS_PluginFree reads as "all".
    HPLUGIN nextHandle = 0x7000;
};

AddonTable& Table() {
    static AddonTable table;
    return table;
}

// A relative name is looked up in lib/ beside the executable.
std::string ResolvePath(const char* file) {
    std::string path = file;
    if (!path.empty() && path[0] == '/') return path;
    char exe[4096];
    // One byte is held back because readlink does not terminate the string. On failure the
    // relative name comes back unchanged, so stat then resolves it against the working directory.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return path;
    exe[n] = '\0';
    std::string dir(exe);
    // Cuts the executable's own name; for example, "/opt/app/bin/player" with "x.so" gives
    // "/opt/app/bin/lib/x.so".
    dir.erase(dir.find_last_of('/'));
    return dir + "/lib/" + path;
}

bool FamilyFromName(const char* name, FormatFamily& family) {
    for (size_t i = 0; i < kFamilyNames.size(); ++i) {
        if (std::strcmp(kFamilyNames[i], name) == 0) {
            family = FormatFamily(i);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* FamilyName(FormatFamily family) {
    // Count or any other out-of-range value gives an empty string.
    return family < FormatFamily::Count ? kFamilyNames[size_t(family)] : "";
}

bool FamilyEnabled(FormatFamily family) { return PluginOf(family) != 0; }

HPLUGIN PluginOf(FormatFamily family) {
    AddonTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    for (const auto& a : t.loaded) {
        if (a.family == family) return a.handle;
    }
    return 0;
}

}  // namespace tl::audio

using namespace tl::audio;

HPLUGIN BASS_PluginLoad(const char* file, DWORD flags) {
    if (!file || !*file) {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    const std::string path = ResolvePath(file);
    struct stat st {};
    // A missing path or a non-regular file such as a directory fails with FILEOPEN before dlopen
    // is tried.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    AddonTable& t = Table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        // Loading the same resolved path again returns the existing handle with BASS_OK and never
        // opens the module a second time.
        for (const auto& a : t.loaded) {
            if (a.path == path) {
                SetError(BASS_OK);
                return a.handle;
            }
        }
    }
    // The lock is not held across dlopen. RTLD_NOW resolves every symbol now, so a module with
    // unresolved references fails here with FILEFORM.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    using FamilyFn = const char* (*)();
    using VersionFn = int (*)();
    auto familyFn = reinterpret_cast<FamilyFn>(dlsym(module, kAddonFamilySymbol));
    auto versionFn = reinterpret_cast<VersionFn>(dlsym(module, kAddonVersionSymbol));
    FormatFamily family{};
    const char* name = familyFn ? familyFn() : nullptr;
    // Any missing symbol, null name or unknown family unloads the module; only a wrong version
    // gets the separate VERSION error.
    if (!familyFn || !versionFn || !name || !FamilyFromName(name, family)) {
        dlclose(module);
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    if (versionFn() != kAddonVersion) {
        dlclose(module);
        SetError(BASS_ERROR_VERSION);
        return 0;
    }
    std::lock_guard<std::mutex> g(t.lock);
    HPLUGIN handle = ++t.nextHandle;
    t.loaded.push_back({handle, path, family, module});
    SetError(BASS_OK);
    return handle;
}

BOOL BASS_PluginFree(HPLUGIN handle) {
    AddonTable& t = Table();
    // Modules are gathered under the lock and closed after it is released, so dlclose never runs
    // while the table mutex is held.
    std::vector<void*> modules;
    {
        std::lock_guard<std::mutex> g(t.lock);
        for (auto it = t.loaded.begin(); it != t.loaded.end();) {
            if (handle == 0 || it->handle == handle) {
                modules.push_back(it->module);
                it = t.loaded.erase(it);
            } else {
                ++it;
            }
        }
    }
    // An unknown nonzero handle is a HANDLE error, but freeing all (handle 0) succeeds even when
    // nothing is loaded.
    if (handle != 0 && modules.empty()) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    // Streams already open keep working: the readers run no add-on code.
    for (void* m : modules) dlclose(m);
    SetError(BASS_OK);
    return TRUE;
}
