#pragma once
// A speech kit that keeps what it was asked to say. Install it with
// SetSpeechKit(std::make_unique<RecordingSpeechKit>(log)).

#include <memory>
#include <string>
#include <vector>

#include "platform/speech/speech_kit.h"

namespace tl::test {

struct SpeechLog {
    std::vector<std::string> said;
    int stops = 0;
    std::string Last() const { return said.empty() ? std::string{} : said.back(); }
};

class RecordingSpeechKit : public SpeechKit {
public:
    explicit RecordingSpeechKit(std::shared_ptr<SpeechLog> log) : log_(std::move(log)) {}
    bool Say(const std::string& text, bool) override {
        log_->said.push_back(text);
        return true;
    }
    bool Stop() override {
        ++log_->stops;
        return true;
    }

private:
    std::shared_ptr<SpeechLog> log_;
};

}  // namespace tl::test
