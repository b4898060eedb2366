// The tunelark program with a speech kit that appends each spoken text as
// one line to the file named by TL_SPEECH_LOG (test builds only; the
// program itself speaks through the speech server).
#include <cstdlib>
#include <fstream>

#include "platform/speech/speech_kit.h"
#include "ui/tunelark_app.h"

namespace {
class FileSpeechKit : public tl::SpeechKit {
public:
    explicit FileSpeechKit(std::string path) : path_(std::move(path)) {}
    bool Say(const std::string& text, bool) override {
        std::ofstream(path_, std::ios::app) << text << "\n";
        return true;
    }
    bool Stop() override { return true; }

private:
    std::string path_;
};
}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("TL_SPEECH_LOG");
    const std::string path = log ? log : "/dev/null";
    return tl::ui::RunTunelark(argc, argv, [path] { return std::make_unique<FileSpeechKit>(path); });
}
