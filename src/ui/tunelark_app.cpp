#include "ui/tunelark_app.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "core/host.h"
#include "app/main_window.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "app/startup.h"
#include "platform/signals/end_signals.h"
#include "platform/speech/speech_kit.h"
#include "settings/settings.h"
#include "ui/main_frame.h"
#include "update/update_archive.h"

// Builds with AddressSanitizer or ThreadSanitizer (GCC's and Clang's marks).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TL_SANITIZED_BUILD 1
#endif
#endif
#ifndef TL_SANITIZED_BUILD
#define TL_SANITIZED_BUILD 0
#endif

namespace tl::ui {

namespace {

using Clock = std::chrono::steady_clock;

// How long the program waits for open dialogs to close when asked to end.
// A nested loop that does not end by then (a popup menu, a stuck dialog)
// gets the settings saved and the process ended without it.
constexpr auto kEndingGrace = std::chrono::milliseconds(800);
constexpr int kEndingStepMs = 20;

// Every modal dialog on the stack, innermost last: wx dialogs, message
// boxes and the file and folder pickers all pass through the hook.
class ModalDialogs : public wxModalDialogHook {
public:
    ~ModalDialogs() override { Stop(); }
    void Start() {
        if (!registered_) Register();
        registered_ = true;
    }
    void Stop() {
        if (registered_) Unregister();
        registered_ = false;
    }

    std::vector<wxDialog*> open;

protected:
    int Enter(wxDialog* dialog) override {
        open.push_back(dialog);
        return wxID_NONE;  // show it as usual
    }
    void Exit(wxDialog* dialog) override {
        open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
    }

private:
    bool registered_ = false;
};

// Ends the innermost modal dialog as Cancel would. Message boxes are native
// GTK dialogs run by GTK itself: they are answered through GTK.
void CancelDialog(wxDialog* dialog) {
    if (dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr && dialog->GetHandle() != nullptr) {
        using Respond = void (*)(void*, int);
        constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
        if (auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"))) {
            respond(dialog->GetHandle(), kResponseDeleteEvent);
            return;
        }
    }
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
}

class TunelarkApp : public wxApp {
public:
    TunelarkApp(StartDecision* start, std::function<std::unique_ptr<SpeechKit>()> makeKit)
        : start_(start), makeKit_(std::move(makeKit)) {}

    bool OnInit() override {
        SetAppName("Tunelark");
        // The toolkit's debug notes (e.g. about plain-key shortcut texts in
        // menus, which our accelerator table handles) are not for users.
        wxLog::SetLogLevel(wxLOG_Warning);
        SetSpeechKit(makeKit_ ? makeKit_() : nullptr);

        auto* frame = new MainFrame();
        SetHost(frame);
        // Creating the window only posts the rest of the start; a failure
        // there (no audio) is told by the window itself, which then closes.
        MainWindowProc(WM_CREATE, 0, 0);
        frame_ = frame;
        frame->Show();
        SetTopWindow(frame);
        modalDialogs_.Start();
        endTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ContinueEnding(); });
        // A logout, shutdown or `kill` ends the program as File > Exit
        // would, also with dialogs open: see BeginEnding.
        signals_ = signals::EndSignalWatcher::Start([](int) {
            if (wxTheApp) wxTheApp->CallAfter([] { static_cast<TunelarkApp*>(wxTheApp)->BeginEnding(); });
        });
        Bind(wxEVT_QUERY_END_SESSION, [this](wxCloseEvent&) { BeginEnding(); });
        Bind(wxEVT_END_SESSION, [this](wxCloseEvent&) { BeginEnding(); });
        frame->SetFocus();
        // The instance that holds the lock receives the files of later
        // starts on the socket it bound with the lock. Starts that came
        // meanwhile wait in the socket's queue; from here on each is
        // answered as soon as the loop runs its handler.
        if (start_->lock) {
            server_ = instance::InstanceServer::Start(
                *start_->lock,
                [](std::function<void()> f) {
                    if (wxTheApp) wxTheApp->CallAfter(std::move(f));
                },
                [](uint32_t dwData, const std::vector<uint8_t>& payload) {
                    return Host() ? DeliverForwardedFile(dwData, payload) : 0;
                });
        }
        return true;
    }

    // However the main window closes, later starts stop handing files to
    // it before it saves and goes: they wait for the lock and start anew.
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_CLOSE_WINDOW && frame_ != nullptr && event.GetEventObject() == frame_)
            server_.reset();
        return wxApp::FilterEvent(event);
    }

    int OnExit() override {
        signals_.reset();
        modalDialogs_.Stop();
        server_.reset();  // no hand-over reaches a window that is gone
        SetSpeechKit(nullptr);
        return wxApp::OnExit();
    }

private:
    // Asked to end from outside (a signal or the session): stop taking
    // files, close every open dialog as Cancel would, and once their loops
    // have returned close the main window, which saves and ends the
    // program. Closing the window under an open dialog would free that
    // dialog while its loop still runs.
    void BeginEnding() {
        if (ending_) return;
        ending_ = true;
        endingSince_ = Clock::now();
        server_.reset();
        ContinueEnding();
    }

    void ContinueEnding() {
        if (frame_ == nullptr) return;
        const bool nested = modalDialogs_.open.size() > 0 ||
                            (GetMainLoop() != nullptr && wxEventLoopBase::GetActive() != GetMainLoop());
        if (!nested) {
            wxFrame* frame = frame_;
            frame_ = nullptr;
            frame->Close(true);
            return;
        }
        if (Clock::now() - endingSince_ > kEndingGrace) return EndWithoutTheLoops();
        if (!modalDialogs_.open.empty()) CancelDialog(modalDialogs_.open.back());
        endTimer_.StartOnce(kEndingStepMs);
    }

    // A loop that would not end: save as the window's destruction would,
    // then leave at once (the windows are not destroyed under it).
    void EndWithoutTheLoops() {
        if (Host() != nullptr) {
            MainWindowProc(WM_DESTROY, 0, 0);
            SetHost(nullptr);
        }
        signals_.reset();
        std::_Exit(0);
    }

    StartDecision* start_;
    std::function<std::unique_ptr<SpeechKit>()> makeKit_;
    std::unique_ptr<instance::InstanceServer> server_;
    std::unique_ptr<signals::EndSignalWatcher> signals_;
    ModalDialogs modalDialogs_;
    wxTimer endTimer_;
    wxFrame* frame_ = nullptr;  // the main window until it is closed
    bool ending_ = false;
    Clock::time_point endingSince_;
};

}  // namespace

int RunTunelark(int argc, char** argv, std::function<std::unique_ptr<SpeechKit>()> makeSpeechKit) {
    // The installer's helper modes run without a window (update.sh).
    if (const int rc = update::UpdateHelperMain(argc, argv); rc >= 0) return rc;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    StartDecision start = ApplySingleInstance(args);
    if (start.exitNow) return start.exitCode;
    LoadSettings();
    OpenCommandLineFiles(start.files);

    auto* app = new TunelarkApp(&start, std::move(makeSpeechKit));
    wxApp::SetInstance(app);
    // Only the program name reaches the toolkit: file arguments are ours.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    const int code = wxEntry(wxArgc, wxArgv) == 0 && !StartFailed() ? 0 : 1;
#if !TL_SANITIZED_BUILD
    // The window has saved everything and closed the audio, the database and
    // speech: end now. The finalizers of the libraries linked in (some 200,
    // most of them FFmpeg's) would only delay the end by a tenth of a second
    // and more. Builds with sanitizers end normally, so leak checks still run.
    std::fflush(nullptr);
    std::_Exit(code);
#else
    return code;
#endif
}

}  // namespace tl::ui
