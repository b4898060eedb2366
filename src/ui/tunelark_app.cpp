#include "ui/tunelark_app.h"

#include <csignal>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/host.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "app/speech_queue.h"
#include "app/startup.h"
#include "platform/speech/speech_kit.h"
#include "playlist/playlist.h"
#include "settings/settings.h"
#include "ui/main_frame.h"

namespace tl::ui {

namespace {

class TunelarkApp : public wxApp {
public:
    TunelarkApp(StartDecision* start, std::function<std::unique_ptr<SpeechKit>()> makeKit)
        : start_(start), makeKit_(std::move(makeKit)) {}

    int exitCode = 0;

    bool OnInit() override {
        SetAppName("Tunelark");
        // The toolkit's debug notes (e.g. about plain-key shortcut texts in
        // menus, which our accelerator table handles) are not for users.
        wxLog::SetLogLevel(wxLOG_Warning);
        // The instance that holds the lock receives the files of later
        // starts; the handler runs from the loop, after the window exists.
        if (start_->lock) {
            server_ = instance::InstanceServer::Start(
                start_->runtimeFolder,
                [](std::function<void()> f) {
                    if (wxTheApp) wxTheApp->CallAfter(std::move(f));
                },
                [](uint32_t dwData, const std::vector<uint8_t>& payload) {
                    return Host() ? DeliverForwardedFile(dwData, payload) : 0;
                });
        }
        SetSpeechKit(makeKit_ ? makeKit_() : nullptr);

        auto* frame = new MainFrame();
        SetHost(frame);
        if (MainWindowProc(WM_CREATE, 0, 0) != 0) {
            SetHost(nullptr);
            frame->Destroy();
            server_.reset();
            wxMessageBox("Failed to create window.", "Tunelark", wxOK | wxICON_ERROR);
            exitCode = 1;
            return false;
        }
        frame->Show();
        SetTopWindow(frame);
        // A logout or `kill` closes the window as the user would, so the
        // resume position, playlist and settings are saved. wx runs these
        // handlers from its loop, not from the signal itself.
        SetSignalHandler(SIGTERM, &CloseOnSignal);
        SetSignalHandler(SIGINT, &CloseOnSignal);
        SetSignalHandler(SIGHUP, &CloseOnSignal);
        frame->SetFocus();
        if (ThePlaylist().Count() == 0) RestorePlaylistState();
        return true;
    }

    int OnExit() override {
        server_.reset();  // no hand-over reaches a window that is gone
        SetSpeechKit(nullptr);
        return wxApp::OnExit();
    }

private:
    static void CloseOnSignal(int) {
        if (wxTheApp == nullptr) return;
        if (wxWindow* top = wxTheApp->GetTopWindow()) top->Close(true);
    }

    StartDecision* start_;
    std::function<std::unique_ptr<SpeechKit>()> makeKit_;
    std::unique_ptr<instance::InstanceServer> server_;
};

}  // namespace

int RunTunelark(int argc, char** argv, std::function<std::unique_ptr<SpeechKit>()> makeSpeechKit) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    StartDecision start = ApplySingleInstance(args);
    if (start.exitNow) return start.exitCode;
    LoadSettings();
    OpenCommandLineFiles(args);

    auto* app = new TunelarkApp(&start, std::move(makeSpeechKit));
    wxApp::SetInstance(app);
    // Only the program name reaches the toolkit: file arguments are ours.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    const int rc = wxEntry(wxArgc, wxArgv);
    return rc == 0 ? 0 : 1;
}

}  // namespace tl::ui
