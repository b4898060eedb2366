// Time to fill a native list box with the Playlist Manager's lines for
// 100 000 entries, in one Set call as the dialog does, and to select every
// line. Run under a display: xvfb-run -a playlist_listbox_bench

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include "playlist/playlist_manager.h"
#include "ui/large_list_box.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        tl::Playlist playlist;
        for (int i = 0; i < 100000; ++i) {
            playlist.entries.push_back("/home/listener/Music/Artist " + std::to_string(i / 1000) + "/" +
                                       std::to_string(i % 100) + " - Some Track Title.mp3");
        }
        playlist.currentIndex = 50000;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
        auto* list = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300), 0, nullptr, wxLB_EXTENDED);
        tl::ui::PrepareLargeListBox(list);
        frame->Show();

        auto start = std::chrono::steady_clock::now();
        tl::PlaylistManagerModel model(playlist);
        const std::vector<std::string> lines = model.Lines();
        wxArrayString items;
        items.reserve(lines.size());
        for (const auto& line : lines) items.push_back(wxString::FromUTF8(line));
        const double buildSeconds = SecondsSince(start);

        start = std::chrono::steady_clock::now();
        list->Set(items);
        const double setSeconds = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        list->SetSelection(model.Caret());
        list->EnsureVisible(model.Caret());
        wxYield();
        const double showSeconds = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        list->Set(items);  // a refill of a full list (Delete, paste)
        const double refillSeconds = SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) list->SetString(i, items[i]);
        wxYield();
        const double rowsSeconds = SecondsSince(start);

        std::printf("model and lines: %.3f s\nlist box Set: %.3f s\nselect + show: %.3f s\n"
                    "refill: %.3f s\n2000 SetString: %.3f s\n",
                    buildSeconds, setSeconds, showSeconds, refillSeconds, rowsSeconds);
        frame->Destroy();
        return false;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
