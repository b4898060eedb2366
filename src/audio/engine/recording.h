#pragma once
// Recording what the player plays: an encoder on the current output stream
// (so the file gets the sound after tempo, pitch, rate and effects), in the
// folder, file-name pattern, format and bitrate of the Recording settings.
// GUI thread only, except RecordingNotifyProc (an encoder's writer thread),
// which only posts WMU_RECORD_ENDED.

#include <ctime>
#include <string>

#include "platform/audio/bass.h"

namespace tl {

struct RecordingState {
    // A recording was started and not yet stopped or released. When the
    // encoder ends with its stream (another track, a stopped live stream, a
    // device switch) ReleaseEndedRecording clears it.
    bool recording = false;
    HENCODE encoder = 0;
    DWORD stream = 0;  // the output stream the encoder was started on
    std::string path;  // the file being written
};

RecordingState& TheRecording();
// The encoder is writing: started, not stopped, and still on the current
// output stream.
bool IsRecording();
// A recording whose encoder went with its stream is over (also one whose
// stream stands stopped, when `trackEnded`: the last track ran out): the
// handle is released, REC leaves the status bar and "Recording ended" is
// said. True when it released one.
bool ReleaseEndedRecording(bool trackEnded = false);

// Command 820 and the scheduler's start: stops a running recording, or
// starts one on the current output stream.
void ToggleRecording();
// The exit sequence and the scheduler's end: stops a running recording.
void StopRecording();

// WMU_RECORD_ENDED (wParam the encoder, lParam its notify status): writing
// failed (a full disk); the file holds what was written. Tells the user.
void OnRecordingEnded(HENCODE encoder, DWORD status);

// ---- the parts of a file name (no state; tested directly) ----

// ".wav", ".mp3", ".ogg" or ".flac" for formats 0 to 3; ".wav" otherwise.
const char* RecordingExtension(int format);

// The file name made from the pattern at `local` time: strftime
// conversions are filled in, a "%" that starts none stays as it is, "/" and
// "\" lead into subfolders, control characters become "_" and no part of the
// name can climb out of the folder ("." and ".." become "_"). An empty
// pattern or result gives the default pattern's name. At most 256 bytes.
std::string RecordingFileName(const std::string& pattern, const std::tm& local);

// The folder of the Recording Path setting, the Music folder, or the
// current directory; without a trailing separator (except "/").
std::string RecordingFolder(const std::string& setting);

// folder + "/" + name + extension; when that file exists, "_2", "_3", ...
// is added before the extension so no earlier recording is replaced.
std::string UniqueRecordingPath(const std::string& folder, const std::string& name, const std::string& ext);

}  // namespace tl
