#include "app/startup.h"

#include "app/main_window.h"
#include "app/messages.h"
#include "settings/settings.h"

namespace tl {

StartDecision ApplySingleInstance(const std::vector<std::string>& args) {
    StartDecision d;
    ResolveSettingsPath();
    const bool allowMultiple = ReadAllowMultipleInstances();
    const std::vector<std::string> files = ExistingPaths(args);
    const bool forwards = StartForwards(allowMultiple, !files.empty());

    d.runtimeFolder = instance::RuntimeFolder();
    using R = instance::InstanceLock::Result;
    const R r = instance::InstanceLock::TryAcquire(d.runtimeFolder, d.lock);
    if (r != R::HeldElsewhere || !forwards) return d;  // a normal instance

    // Another instance runs: hand over each file and wait for it to take it.
    if (files.empty()) {
        // Nothing to hand over: leave quietly when that instance answers.
        if (instance::SendCopyData(d.runtimeFolder, 0, {}) >= 0) d.exitNow = true;
        return d;
    }
    bool sent = false;
    for (const std::string& file : files) {
        const int answer = instance::SendCopyData(d.runtimeFolder, sent ? 2 : 1, Utf16LeBytes(file));
        if (answer < 0 && !sent) return d;  // its window cannot be reached: start normally
        sent = true;
    }
    d.exitNow = true;
    return d;
}

int DeliverForwardedFile(uint32_t dwData, const std::vector<uint8_t>& payload) {
    CopyDataStruct cds{dwData, static_cast<uint32_t>(payload.size()), payload.data()};
    return static_cast<int>(MainWindowProc(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)));
}

}  // namespace tl
