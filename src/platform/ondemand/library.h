#pragma once
// Shared libraries opened on first use rather than with the program, and
// the macros that define a library's functions in the program as calls into
// the opened library. Each function is resolved once, on its first call;
// when the libraries cannot be opened it returns the failure value given.
// A file that defines such functions is built with hidden visibility, so
// they serve the program alone and never stand in for the library's own.

#include <dlfcn.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tl::ondemand {

class Libraries {
public:
    // Sonames in load order (a library after those it needs).
    explicit Libraries(std::vector<std::string> sonames) : names_(std::move(sonames)) {}

    // Opens them unless done (any thread; a second caller waits for the
    // first). False when one is missing. They stay open for the process.
    bool Load() {
        std::call_once(once_, [this] {
            bool all = true;
            for (const std::string& name : names_) {
                handles_.push_back(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
                all = all && handles_.back() != nullptr;
            }
            loaded_ = all;
        });
        return loaded_;
    }

    // The function `name` of library number `which`; null when not loaded.
    void* Symbol(size_t which, const char* name) {
        return Load() && which < handles_.size() ? dlsym(handles_[which], name) : nullptr;
    }

private:
    std::vector<std::string> names_;
    std::vector<void*> handles_;
    std::once_flag once_;
    bool loaded_ = false;
};

}  // namespace tl::ondemand

// Inside the definition of `name`: calls it in the library `libs` (an
// ondemand::Libraries&) number `which`, or returns `failure`.
#define TL_ONDEMAND_CALL(libs, which, name, failure, ...)                                              \
    static const auto real = reinterpret_cast<decltype(&::name)>((libs).Symbol(which, #name));        \
    return real != nullptr ? real(__VA_ARGS__) : failure
#define TL_ONDEMAND_VOID(libs, which, name, ...)                                                       \
    static const auto real = reinterpret_cast<decltype(&::name)>((libs).Symbol(which, #name));        \
    if (real != nullptr) real(__VA_ARGS__)
