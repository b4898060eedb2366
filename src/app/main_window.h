#pragma once
// The main window's logic without a toolkit: the handler of every message
// the window receives (creation and destruction sequences, files handed over
// by a second start, timers, private messages, commands), the list of files
// waiting to be opened as one batch, and the start-up helpers. The wx frame
// (src/ui) and the tests feed it messages. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

// The payload of WM_COPYDATA (lParam points to it): dwData 1 or 2, cbData
// bytes of a UTF-16LE path with its terminating NUL at lpData.
struct CopyDataStruct {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// Longest forwarded path accepted, in UTF-16 units (the NUL included).
constexpr uint32_t kMaxCopyDataUnits = 32768;

// The handler. WM_CREATE returns 0 and posts WMU_FINISH_START, which runs
// the rest of the start once the window shows (any other message runs it
// first when it comes earlier); WM_COPYDATA returns 1; others 0.
// Call SetHost with the window's host before WM_CREATE.
intptr_t MainWindowProc(unsigned msg, uintptr_t wParam, intptr_t lParam);

// True once the audio engine failed to start: the window has told the user
// and closes, and the program ends with a failure status.
bool StartFailed();

// Runs the operation of one command id (the WM_COMMAND branch). lParam is
// 1 for the end of a track that must not start the next one, else 0.
void HandleCommand(int id, intptr_t lParam = 0);

// Files forwarded during the batch delay, not yet opened.
std::vector<std::string>& PendingOpenList();

// Milliseconds of a monotonic clock, wrapping at 32 bits. Tests replace it;
// an empty function restores the steady clock.
void SetTickSource(std::function<uint32_t()> source);

// ---- process start ----

// The arguments (after the program path) that name an existing file or
// folder, in order.
std::vector<std::string> ExistingPaths(const std::vector<std::string>& args);

// Appends every existing argument to the Playlist, a playlist file as its
// entries. Neither sets the current index nor plays.
void OpenCommandLineFiles(const std::vector<std::string>& args);

// The start hands its files to the running instance when multiple
// instances are not allowed or it has files.
bool StartForwards(bool allowMultipleInstances, bool hasFiles);

// The Recent Files submenu texts: "&1 name" ... "&9 name", "&0 name"; a
// name in another encoding is shown in its display form (valid UTF-8).
std::vector<std::string> RecentMenuTexts(const std::vector<std::string>& paths);

// UTF-16LE bytes (with the NUL) of a UTF-8 path, and back. A path byte that
// is not part of valid UTF-8 travels as the lone surrogate U+DC00 + byte and
// comes back as that byte, so any file name survives the trip. The decoder
// stops at the first NUL, replaces other invalid units and never reads past
// size.
std::vector<uint8_t> Utf16LeBytes(const std::string& utf8);
std::string Utf8FromUtf16Le(const uint8_t* data, size_t size);

}  // namespace tl
