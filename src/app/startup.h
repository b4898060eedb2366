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
    // Held for the life of the process by the instance that listens; its
    // socket is bound already (InstanceLock::TryAcquireAndListen).
    std::unique_ptr<instance::InstanceLock> lock;
    std::string runtimeFolder;  // where the lock and the socket live; empty when unusable
    // The existing files of the command line, as full paths, that this
    // start opens itself (none when they were all handed over).
    std::vector<std::string> files;
};

// How long a start waits for an instance that holds the lock but does not
// take files (it is starting up or going away) before it starts on its own.
inline constexpr int kHandOverWaitMs = 5000;

// The command-line arguments with every relative path made absolute from
// the current folder, so the running instance (another working folder),
// LoadFolder and the saved state all get full paths. URLs and absolute
// paths stay as they are.
std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args);

// args: the arguments after the program path, as given. Makes them
// absolute, resolves the settings path, and either hands the files to the
// running instance or becomes the instance: taking the lock and binding the
// socket are one step, so of two starts at the same moment exactly one
// becomes the instance and the other hands its files over. A start that
// finds the lock held waits (up to kHandOverWaitMs) until the holder takes
// its files or lets the lock go.
StartDecision ApplySingleInstance(const std::vector<std::string>& args);

// The message handler of the listening instance: WM_COPYDATA to the main
// window with the received path. GUI thread.
int DeliverForwardedFile(uint32_t dwData, const std::vector<uint8_t>& payload);

}  // namespace tl
