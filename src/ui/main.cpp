// The tunelark program.
#include "platform/speech/speech_kit.h"
#include "ui/tunelark_app.h"

// Passes a factory, not a kit: the speech kit is made only when RunTunelark calls it.
int main(int argc, char** argv) {
    return tl::ui::RunTunelark(argc, argv, [] { return tl::CreateSystemSpeechKit(); });
}
