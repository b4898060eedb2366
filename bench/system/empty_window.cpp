// An empty wxWidgets frame: the floor for start-to-window time and idle
// cost that the player is compared with.
#include <wx/app.h>
#include <wx/frame.h>

class EmptyApp : public wxApp {
public:
    bool OnInit() override {
        (new wxFrame(nullptr, wxID_ANY, "Empty window"))->Show();
        return true;
    }
};

wxIMPLEMENT_APP(EmptyApp);
