#pragma once
// Internet Radio (dialog 850) and Add/Edit Radio Station (dialog 860): the
// wx windows over RadioDialogModel and StationEditModel. GUI thread only.

class wxWindow;

namespace tl {

class StationEditModel;

// Runs the modal radio dialog owned by `parent`; returns its end code.
int RunRadioDialog(wxWindow* parent);
bool RadioDialogExists();
// Delivers WMU_COUNTRIES_LOADED to the open dialog on the next turn of the
// event loop; nothing when it is not open.
void PostToRadioDialog(unsigned msg);

// Runs dialog 860 on `model` owned by `parent`; true when it ended with OK.
bool RunStationDialog(wxWindow* parent, StationEditModel& model);

}  // namespace tl
