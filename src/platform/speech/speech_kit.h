#pragma once
// The speech kit: the two operations the program needs from the screen
// reader's speech server. GUI thread only; neither call may block the
// caller for long (implementations hand the work to their own thread).

#include <memory>
#include <string>

namespace tl {

class SpeechKit {
public:
    virtual ~SpeechKit() = default;
    // Speaks UTF-8 text; with interrupt, what is being spoken is cut off
    // first. Returns true when an engine accepted the text.
    virtual bool Say(const std::string& text, bool interrupt) = 0;
    // Silences current speech.
    virtual bool Stop() = 0;
};

// speech-dispatcher when its server answers, else espeak-ng, else silence.
std::unique_ptr<SpeechKit> CreateSystemSpeechKit();

// Which engines a system kit may use (tests narrow them down).
struct SpeechKitOptions {
    bool useSpeechDispatcher = true;
    bool autospawnServer = true;  // let libspeechd start the server when none runs
    bool useEspeak = true;
};
std::unique_ptr<SpeechKit> CreateSystemSpeechKit(const SpeechKitOptions& options);

}  // namespace tl
