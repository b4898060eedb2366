#pragma once
// The single-instance rule of process start: read AllowMultipleInstances,
// hand the files of this start to the running instance, or go on as a
// normal instance (holding the instance lock when it could be taken).

#include <memory>
#include <string>
#include <vector>

#include "platform/instance/instance.h"

namespace tl {

struct StartDecision {
    bool exitNow = false;  // the files went to the running instance (or there was nothing to do)
    int exitCode = 0;
    // Held for the life of the process by the instance that listens.
    std::unique_ptr<instance::InstanceLock> lock;
    std::string runtimeFolder;  // where the lock and the socket live; empty when unusable
};

// args: the arguments after the program path. Resolves the settings path.
StartDecision ApplySingleInstance(const std::vector<std::string>& args);

// The message handler of the listening instance: WM_COPYDATA to the main
// window with the received path. GUI thread.
int DeliverForwardedFile(uint32_t dwData, const std::vector<uint8_t>& payload);

}  // namespace tl
