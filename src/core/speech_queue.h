#pragma once
// Speak: the one way to tell the user something. One pending slot; the hand
// over to the speech kit happens from the message loop (WMU_SPEAK), so a
// burst of reports inside one command ends as the last one. GUI thread only.

#include <cstddef>
#include <memory>
#include <string>

namespace tl {

class SpeechKit;

// Longest text handed to the speech kit, in characters. Longer texts are
// cut; control characters become blanks.
inline constexpr std::size_t kSpeechMaxChars = 1000;

// Stores the text as the pending one and posts WMU_SPEAK, when speech is
// enabled and the main window exists; otherwise does nothing.
void Speak(const std::string& text, bool interrupt = true);

// The kit used by the flush. Tests install a recording kit; the program
// installs CreateSystemSpeechKit() at start.
void SetSpeechKit(std::unique_ptr<SpeechKit> kit);

void EnableSpeech();    // the start, once the window shows
void FlushSpeech();     // WMU_SPEAK handler
void ShutdownSpeech();  // last step of WM_DESTROY: stop and disable

}  // namespace tl
