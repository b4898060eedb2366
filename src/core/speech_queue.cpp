#include "core/speech_queue.h"

#include "core/host.h"
#include "core/messages.h"
#include "platform/speech/speech_kit.h"
#include "text/outside_text.h"

namespace tl {

namespace {

// GUI thread only.
struct SpeechQueue {
    std::string text;  // pending text; empty when nothing is pending
    bool interrupt = false;
    bool enabled = false;
    std::unique_ptr<SpeechKit> kit;
};

SpeechQueue& Queue() {
    static SpeechQueue queue;
    return queue;
}

}  // namespace

void Speak(const std::string& text, bool interrupt) {
    SpeechQueue& q = Queue();
    WindowHost* host = Host();
    if (!q.enabled || host == nullptr) return;
    q.text = text;
    q.interrupt = interrupt;
    host->PostMessage(WMU_SPEAK, 0, 0);
}

void SetSpeechKit(std::unique_ptr<SpeechKit> kit) { Queue().kit = std::move(kit); }

void EnableSpeech() { Queue().enabled = true; }

void FlushSpeech() {
    SpeechQueue& q = Queue();
    if (!q.enabled || q.text.empty()) return;
    // Take the text first: the kit may not call back into Speak, but the slot
    // must be empty whatever the kit does.
    // Whatever a report quotes (a stream title, a tag, a file name), the
    // speech server gets one line of valid UTF-8 of a sane length.
    std::string text = tl::text::OneLine(q.text, kSpeechMaxChars);
    q.text.clear();
    if (q.kit && !text.empty()) {
        if (q.interrupt) q.kit->Stop();
        q.kit->Say(text, q.interrupt);
    }
}

void ShutdownSpeech() {
    SpeechQueue& q = Queue();
    if (!q.enabled) return;
    if (q.kit) q.kit->Stop();
    q.enabled = false;
    q.text.clear();
}

}  // namespace tl
