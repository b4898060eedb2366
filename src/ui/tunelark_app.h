#pragma once
// Process start and the message loop of the program.

#include <functional>
#include <memory>

namespace tl {
class SpeechKit;
}

namespace tl::ui {

// Runs the program: the single-instance rule, the settings, the command-line
// files, the main window and its loop. `makeSpeechKit` gives the kit the
// speech queue uses. Returns the process exit code when another instance
// took the files; once the main window has run, the process ends inside
// (with that code) without running library finalizers, except in builds
// with sanitizers, where it returns.
int RunTunelark(int argc, char** argv, std::function<std::unique_ptr<SpeechKit>()> makeSpeechKit);

}  // namespace tl::ui
