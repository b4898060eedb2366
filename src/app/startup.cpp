#include "app/startup.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/main_window.h"
#include "core/messages.h"
#include "settings/settings.h"

namespace tl {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// An instance that took the message may still be building its window
// (loading settings, starting the audio engine): it answers once its loop
// runs.
constexpr int kHandOverAnswerMs = 30000;

std::string CurrentFolder() {
    std::string buf(4096, '\0');
    for (int i = 0; i < 4; ++i) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.c_str());
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 4);
    }
    return {};
}

bool LooksLikeUrl(const std::string& arg) { return arg.find("://") != std::string::npos; }

// Hands `files` from `next` on to the instance listening in `folder`, in
// order; returns how far it got. A file counts as taken only when the
// instance's window answered 1 (0 or no answer: it is going away).
size_t HandOver(const std::string& folder, const std::vector<std::string>& files, size_t next) {
    for (; next < files.size(); ++next) {
        if (instance::SendCopyData(folder, next == 0 ? 1 : 2, Utf16LeBytes(files[next]), kHandOverAnswerMs) != 1)
            break;
    }
    return next;
}

// `rel` taken from the physical folder `cwd` (getcwd has no links in it,
// so a leading ".." can be taken off it exactly; later ones stay, as a
// link may come before them).
std::string FromFolder(const std::string& cwd, const std::string& rel) {
    std::vector<std::string> parts;
    for (size_t at = 1; at < cwd.size();) {
        const size_t slash = cwd.find('/', at);
        const size_t end = slash == std::string::npos ? cwd.size() : slash;
        if (end > at) parts.push_back(cwd.substr(at, end - at));
        at = end + 1;
    }
    bool leading = true;
    for (size_t at = 0; at <= rel.size();) {
        const size_t slash = rel.find('/', at);
        const size_t end = slash == std::string::npos ? rel.size() : slash;
        const std::string part = rel.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && leading) {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        leading = false;
        parts.push_back(part);
    }
    std::string out(1, '/');
    for (const std::string& p : parts) {
        if (out.size() > 1) out += '/';
        out += p;
    }
    if (!rel.empty() && rel.back() == '/' && out != "/") out += '/';
    return out;
}

}  // namespace

std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args) {
    const std::string cwd = CurrentFolder();
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& a : args) {
        const bool keep = a.empty() || a[0] == '/' || LooksLikeUrl(a) || cwd.empty();
        out.push_back(keep ? a : FromFolder(cwd, a));
    }
    return out;
}

StartDecision ApplySingleInstance(const std::vector<std::string>& rawArgs) {
    StartDecision d;
    ResolveSettingsPath();
    const bool allowMultiple = ReadAllowMultipleInstances();
    const std::vector<std::string> files = ExistingPaths(AbsoluteArguments(rawArgs));
    const bool forwards = StartForwards(allowMultiple, !files.empty());
    d.runtimeFolder = instance::RuntimeFolder();

    using R = instance::InstanceLock::Result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverWaitMs);
    size_t handed = 0;
    for (;;) {
        const R r = instance::InstanceLock::TryAcquireAndListen(d.runtimeFolder, d.lock);
        if (r != R::HeldElsewhere || !forwards) break;  // a normal instance
        if (files.empty()) {
            // Nothing to hand over: leave quietly when that instance answers.
            if (instance::SendCopyData(d.runtimeFolder, 0, {}) >= 0) {
                d.exitNow = true;
                return d;
            }
        } else {
            handed = HandOver(d.runtimeFolder, files, handed);
            if (handed == files.size()) {
                d.exitNow = true;
                return d;
            }
        }
        // The holder is still starting, or is ending: its lock goes with it.
        if (Clock::now() >= deadline) break;  // it does not answer: start on our own
        std::this_thread::sleep_for(kRetryPause);
    }
    d.files.assign(files.begin() + static_cast<std::ptrdiff_t>(handed), files.end());
    return d;
}

int DeliverForwardedFile(uint32_t dwData, const std::vector<uint8_t>& payload) {
    CopyDataStruct cds{dwData, static_cast<uint32_t>(payload.size()), payload.data()};
    return static_cast<int>(MainWindowProc(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)));
}

}  // namespace tl
