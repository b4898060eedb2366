#include "app/main_window.h"

#include <sys/stat.h>

#include <chrono>

#include "app/bookmark_commands.h"
#include "app/desktop.h"
#include "core/host.h"
#include "app/hotkeys.h"
#include "app/key_help.h"
#include "core/messages.h"
#include "app/playback_announce.h"
#include "app/sleep_timer.h"
#include "core/speech_queue.h"
#include "app/status.h"
#include "audio/effects/effect_params.h"
#include "audio/effects/spatial.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/recording.h"
#include "audio/engine/track_info.h"
#include "db/database.h"
#include "net/background.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "podcasts/episode_downloader.h"
#include "scheduler/scheduler.h"
#include "settings/settings.h"
#include "text/outside_text.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace tl {

namespace {

constexpr unsigned kSchedulerIntervalMs = 60000;
constexpr unsigned kBatchDelayMs = 300;
constexpr int kShuffleCommand = 215;
constexpr size_t kRecentNameMaxChars = 200;

// NotCreated: no window yet, or it is gone; messages are handled as they come.
enum class StartStep { NotCreated, Pending, Running, Done, Failed };

// GUI thread only.
struct WindowState {
    StartStep start = StartStep::NotCreated;
    std::vector<std::string> pending;
    uint32_t startTick = 0;
    std::function<uint32_t()> tickSource;
};

WindowState& State() {
    static WindowState state;
    return state;
}

uint32_t Tick() {
    if (State().tickSource) return State().tickSource();
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Entry to play for a list just built from opened files: LoadFolder with a
// single entry replaces the list with that file's folder.
int ChooseEntry(std::vector<std::string>& list) {
    if (TheSettings().loadFolder && list.size() == 1) {
        const std::string file = list[0];
        return LoadFolderOfFile(file, list);
    }
    return 0;
}

// The window appears first: creating it only sets what it shows and posts
// WMU_FINISH_START. The rest of the start (audio, database, effects, speech,
// desktop integration, timers, the command-line files or the saved
// playlist, the update check) runs from that message, or earlier when
// another message reaches the window first, so whatever the user does acts
// on a started program.
intptr_t OnCreate() {
    State().start = StartStep::Pending;
    if (WindowHost* host = Host()) {
        host->CheckMenuItem(kShuffleCommand, TheSettings().shuffle);
        host->PostMessage(WMU_FINISH_START, 0, 0);
    }
    return 0;
}

void FinishStart() {
    WindowState& state = State();
    if (state.start != StartStep::Pending) return;
    state.start = StartStep::Running;
    WindowHost* host = Host();
    if (!InitAudio(host)) {
        // Nothing else started: the program ends without saving anything.
        state.start = StartStep::Failed;
        if (host) {
            host->MessageBox("Failed to create window.", "Tunelark", MB_OK | MB_ICONERROR);
            host->Close();
        }
        return;
    }
    state.start = StartStep::Done;
    OpenDatabase();
    ResetParamValues();
    LoadEffectSettings();
    EnableSpeech();
    InstallTrackChangeSpeaker();
    StartDesktopIntegration();
    if (host) {
        StartStatusTimer();
        host->SetTimer(TIMER_SCHEDULER, kSchedulerIntervalMs);
    }
    state.startTick = Tick();
    Playlist& list = ThePlaylist();
    if (list.Count() > 0) {
        const int entry = ChooseEntry(list.entries);
        PlayIndex(entry, true);
    }
    RefreshStatus();
    update::ReportFailedUpdate();
    if (TheSettings().checkForUpdates) update::StartSilentUpdateCheck();
    if (list.Count() == 0) RestorePlaylistState();
}

void OnDestroy() {
    if (WindowHost* host = Host()) {
        StopStatusTimer();
        host->KillTimer(TIMER_SCHEDULER);
        host->KillTimer(TIMER_SCHEDULE_END);
    }
    ResetSleepTimer();  // full level: the position below is saved as it stands
    ResetKeyDescriber();
    StopRecording();
    StopBackgroundWork();
    StopEpisodeDownloads();
    StopDesktopIntegration();
    Playlist& list = ThePlaylist();
    if (TheEngine().outputStream != 0 && list.ValidIndex(list.currentIndex))
        SavePosition(list.entries[list.currentIndex]);
    // Files handed over in the last moments were taken: the playlist they
    // would have become a moment later is the one kept, none of it playing.
    if (!State().pending.empty()) {
        list.entries = std::move(State().pending);
        State().pending.clear();
        list.currentIndex = -1;
    }
    SavePlaylistState();
    SaveSettings();
    CloseDatabase();
    ShutdownAudio();
    ShutdownSpatial();  // after the audio: no 3D procedure runs any more
    ShutdownSpeech();
}

void OnCopyData(const CopyDataStruct* cds) {
    if (cds == nullptr || (cds->dwData != 1 && cds->dwData != 2) || cds->lpData == nullptr) return;
    const uint32_t bytes = std::min<uint32_t>(cds->cbData, kMaxCopyDataUnits * 2);
    const std::string path = Utf8FromUtf16Le(static_cast<const uint8_t*>(cds->lpData), bytes);
    if (!PathExists(path)) return;

    const AppSettings& s = TheSettings();
    const uint32_t elapsed = Tick() - State().startTick;  // wraps like a 32-bit tick count
    Playlist& list = ThePlaylist();
    if (!s.disableBatchDelay && elapsed < kBatchDelayMs && list.Count() > 0) {
        AppendOpenedPath(list.entries, path);
        return;
    }
    AppendOpenedPath(State().pending, path);
    if (WindowHost* host = Host()) host->SetTimer(TIMER_BATCH_OPEN, s.disableBatchDelay ? 0 : kBatchDelayMs);
}

void OnBatchOpen() {
    WindowHost* host = Host();
    if (host) host->KillTimer(TIMER_BATCH_OPEN);
    std::vector<std::string>& pending = State().pending;
    if (pending.empty()) return;
    Playlist& list = ThePlaylist();
    list.entries = std::move(pending);
    pending.clear();
    const int entry = ChooseEntry(list.entries);
    list.currentIndex = -1;
    PlayIndex(entry, true);
    // Shows a hidden window, restores a minimised one and raises it.
    if (TheSettings().bringToFront && host) host->BringToFront();
}

void OnTimer(int id) {
    switch (id) {
        case TIMER_STATUS:
            ReleaseEndedRecording();  // its encoder went with the track
            StatusTimerTick();
            PublishPlayerState();
            break;
        case TIMER_BATCH_OPEN: OnBatchOpen(); break;
        case TIMER_URL_CONNECTING: OnConnectingTimer(); break;
        case TIMER_SCHEDULE_END:
            if (WindowHost* host = Host()) host->KillTimer(TIMER_SCHEDULE_END);
            EndScheduledEvent();
            break;
        case TIMER_SCHEDULER: CheckSchedule(); break;
        case TIMER_SLEEP: SleepTimerTick(); break;
        default: break;
    }
}

}  // namespace

intptr_t MainWindowProc(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == WM_CREATE) return OnCreate();
    FinishStart();
    // While the audio engine starts, or after it failed to, nothing else runs
    // (a window closed then has nothing to save).
    const StartStep step = State().start;
    if (step == StartStep::Running || step == StartStep::Failed) return msg == WM_COPYDATA ? 1 : 0;
    // Whatever reaches the window may change what the status shows (a key,
    // the end of a track, a stream opened): the status timer runs again and
    // stops by itself once nothing moves.
    if (!(msg == WM_TIMER && wParam == uintptr_t(TIMER_STATUS))) WakeStatusTimer();
    switch (msg) {
        case WMU_FINISH_START: return 0;  // done above
        case WM_DESTROY:
            OnDestroy();
            State().start = StartStep::NotCreated;
            return 0;
        case WM_COPYDATA: OnCopyData(reinterpret_cast<const CopyDataStruct*>(lParam)); return 1;
        case WM_TIMER: OnTimer(static_cast<int>(wParam)); return 0;
        case WMU_SPEAK: FlushSpeech(); return 0;
        case WMU_STREAM_TITLE: OnStreamTitle(); return 0;
        case WMU_URL_OPENED:
            OnUrlOpened(wParam);
            OnEntryStreamOpened();
            StoreConnectTitle();
            OnScheduledStreamOpened();
            return 0;
        case WMU_RECORD_ENDED: OnRecordingEnded(static_cast<HENCODE>(wParam), static_cast<DWORD>(lParam)); return 0;
        case WMU_NET_DONE: RunFinishedBackgroundTasks(); return 0;
        case WMU_DOWNLOAD_DONE: OnEpisodeDownloadFinished(wParam, lParam != 0); return 0;
        case WMU_UPDATE_INSTALL: update::InstallUpdate(); return 0;
        case WMU_SPATIAL_CRASHED: OnSpatialCrashed(); return 0;
        case WM_HOTKEY: OnHotkey(static_cast<int>(wParam)); return 0;
        case WMU_TRAY: OnTrayMessage(lParam); return 0;
        case WMU_MPRIS_SEEK: OnMprisSeek(int64_t(lParam)); return 0;
        case WM_SIZE: OnWindowSize(wParam); return 0;
        case WM_COMMAND: HandleCommand(static_cast<int>(wParam & 0xFFFF), lParam); return 0;
        default: return 0;
    }
}

std::vector<std::string>& PendingOpenList() { return State().pending; }

bool StartFailed() { return State().start == StartStep::Failed; }

void SetTickSource(std::function<uint32_t()> source) { State().tickSource = std::move(source); }

std::vector<std::string> ExistingPaths(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args)
        if (PathExists(a)) out.push_back(a);
    return out;
}

void OpenCommandLineFiles(const std::vector<std::string>& args) {
    Playlist& list = ThePlaylist();
    for (const std::string& path : ExistingPaths(args)) AppendOpenedPath(list.entries, path);
}

bool StartForwards(bool allowMultipleInstances, bool hasFiles) {
    return !allowMultipleInstances || hasFiles;
}

std::vector<std::string> RecentMenuTexts(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (size_t i = 0; i < paths.size() && i < size_t(kMaxRecentFiles); ++i) {
        const std::string& p = paths[i];
        const size_t slash = p.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        out.push_back("&" + std::to_string((i + 1) % 10) + " " + tl::text::OneLine(name, kRecentNameMaxChars));
    }
    return out;
}

std::vector<uint8_t> Utf16LeBytes(const std::string& s) {
    std::vector<uint8_t> out;
    auto unit = [&](uint32_t u) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    };
    const std::string_view bytes(s);
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = tl::text::SequenceLength(bytes.substr(i));
        if (n == 0) {
            // A byte of a name in another encoding travels as a lone low
            // surrogate (U+DC80..U+DCFF), so the receiver gets the same bytes.
            unit(0xDC00 | static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        uint32_t cp = n == 1 ? p[0] : p[0] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (p[k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    unit(0);
    return out;
}

std::string Utf8FromUtf16Le(const uint8_t* data, size_t size) {
    std::string out;
    if (data == nullptr) return out;
    const size_t units = size / 2;
    auto at = [&](size_t i) { return uint32_t(data[2 * i]) | (uint32_t(data[2 * i + 1]) << 8); };
    auto put = [&](uint32_t cp) {
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
        else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = at(i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && at(i + 1) >= 0xDC00 && at(i + 1) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += char(u & 0xFF);  // a byte that was not UTF-8 (see Utf16LeBytes)
            continue;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        put(u);
    }
    return out;
}

}  // namespace tl
