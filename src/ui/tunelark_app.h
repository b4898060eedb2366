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
// speech queue uses. Returns the process exit code.
int RunTunelark(int argc, char** argv, std::function<std::unique_ptr<SpeechKit>()> makeSpeechKit);

}  // namespace tl::ui
