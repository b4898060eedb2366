// GUI time of every Playlist Manager operation on a native list box with
// 10 000 and 100 000 entries: open (fill and first draw), Delete of one
// line, Alt+Up and Alt+Down of one line, Ctrl+V of 100 entries, Ctrl+A,
// Delete of every line, and close (the list box destroyed). Each figure
// includes the event-loop turn that draws the result.
// Run under a display: xvfb-run -a playlist_listbox_bench

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include "playlist/playlist_manager.h"
#include "ui/playlist_list_view.h"

namespace {

double MsOf(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    wxYield();  // the redraw it causes
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

tl::Playlist MakePlaylist(int count) {
    tl::Playlist playlist;
    for (int i = 0; i < count; ++i) {
        playlist.entries.push_back("/home/listener/Music/Artist " + std::to_string(i / 1000) + "/" +
                                   std::to_string(i % 100) + " - Some Track Title.mp3");
    }
    playlist.currentIndex = count / 2;
    return playlist;
}

void Run(int count) {
    tl::Playlist playlist = MakePlaylist(count);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(500, 400));
    auto* list = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(480, 380), 0, nullptr, wxLB_EXTENDED);
    frame->Show();
    wxYield();
    tl::PlaylistManagerModel model(playlist);
    auto view = std::make_unique<tl::ui::PlaylistListView>(list, model);
    const auto key = [&](tl::PlaylistKey k) {
        view->ReadViewState();
        view->Apply(model.OnKey(k));
    };

    std::printf("%d entries:\n", count);
    std::printf("  open (fill, show)        %8.1f ms\n", MsOf([&] { view->Fill(); }));
    std::printf("  Delete one line          %8.1f ms\n", MsOf([&] { key(tl::PlaylistKey::Delete); }));
    std::printf("  Alt+Up one line          %8.1f ms\n", MsOf([&] { key(tl::PlaylistKey::MoveUp); }));
    std::printf("  Alt+Down one line        %8.1f ms\n", MsOf([&] { key(tl::PlaylistKey::MoveDown); }));
    std::vector<std::string> pasted(100, "/home/listener/Music/pasted.mp3");
    std::printf("  Ctrl+V of 100 entries    %8.1f ms\n", MsOf([&] {
                    view->ReadViewState();
                    view->Apply(model.Paste(pasted));
                }));
    std::printf("  Ctrl+A                   %8.1f ms\n", MsOf([&] { key(tl::PlaylistKey::SelectAll); }));
    std::printf("  Delete of every line     %8.1f ms\n", MsOf([&] { key(tl::PlaylistKey::Delete); }));
    // Close with the full list, as after Enter on a line.
    playlist = MakePlaylist(count);
    tl::PlaylistManagerModel model2(playlist);
    view.reset();  // one view per list box, as in the dialog
    view = std::make_unique<tl::ui::PlaylistListView>(list, model2);
    view->Fill();
    wxYield();
    std::printf("  close                    %8.1f ms\n", MsOf([&] {
                    view.reset();
                    frame->Destroy();
                    wxTheApp->ProcessIdle();
                }));
}

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        Run(10000);
        Run(100000);
        return false;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
