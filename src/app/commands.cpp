// The command map: every WM_COMMAND id of the main window and its operation.
#include "app/main_window.h"

#include "app/bookmark_commands.h"
#include "app/command_table.h"
#include "app/key_help.h"
#include "app/playback_announce.h"
#include "app/sleep_timer.h"
#include "app/desktop.h"
#include "core/host.h"
#include "app/options_model.h"
#include "app/seek_units.h"
#include "app/shell_dialogs.h"
#include "audio/effects/effect_params.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/recording.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_manager.h"
#include "podcasts/podcast_dialog_model.h"
#include "radio/radio_dialog_model.h"
#include "scheduler/scheduler_dialog_model.h"
#include "settings/settings.h"
#include "update/update_check.h"
#include "youtube/youtube_dialog_model.h"

namespace tl {

namespace {

// Device menu ids: the offset from kDeviceFirst is the device index, so 5003 calls
// SwitchDevice(3).
constexpr int kDeviceFirst = 5000, kDeviceLast = 5099;
// Ten recent-file slots, 6000 to 6009, mapped to recentFiles[0..9].
constexpr int kRecentFirst = 6000, kRecentLast = 6009;

void OpenRecentFile(int index) {
    const std::vector<std::string>& recent = TheSettings().recentFiles;
    // Checked against the current list, so a menu id left from a longer list does nothing.
    if (index < 0 || index >= static_cast<int>(recent.size())) return;
    Playlist& list = ThePlaylist();
    const std::string path = recent[index];
    // Like a bookmark jump to an entry not in the list, the playlist becomes this one file, with
    // currentIndex at -1 until PlayIndex(0) selects it.
    list.Clear();
    list.entries.push_back(path);
    list.currentIndex = -1;
    PlayIndex(0, true);
}

// Single ids are dispatched by the switch first; ids it does not name then go through the range
// tests and finally to the effect handler.
void RunCommand(int id, intptr_t lParam) {
    WindowHost* host = Host();
    switch (id) {
        case 101: OpenFileCommand(); return;
        case 102: if (host) host->Close(); return;
        case 103: if (host) host->ShowDialog(kOptionsDialogId); return;
        case 104: OpenUrlCommand(); return;
        case 105: ShowYouTubeDialog(); return;
        case 106: HideToTray(); return;
        case 107: ShowRadioDialog(); return;
        case 108: if (host) host->ShowDialog(kSchedulerDialogId); return;
        case 109:
            if (host) host->MessageBox(PluginReport(), "Loaded Plugins", MB_OK | MB_ICONINFORMATION);
            return;
        case 110: AddFolder(); return;
        case 111: if (host) host->ShowDialog(kPlaylistDialogId); return;
        case 112: update::StartUpdateCheck(false); return;
        case 113: AddStreamToFavorites(); return;
        case kKeyboardHelpCommand: if (host) host->ShowDialog(kKeyHelpDialogId); return;
        case kKeyDescriberCommand: ToggleKeyDescriber(); return;
        case kSleepTimerCommand: SleepTimerCommand(); return;
        case 201: PlayPause(); return;
        case 202: Stop(); return;
        case 203: PreviousTrack(); return;
        case 204:
            OnNextTrackCommand(lParam);
            ReleaseEndedRecording(true);  // a recording never follows to the next track
            return;
        case 205: SeekBack(); return;
        case 206: SeekForward(); return;
        case 207: VolumeUp(); return;
        case 208: VolumeDown(); return;
        case 212: Play(); return;
        case 213: Pause(); return;
        case 215: ToggleShuffle(); return;
        case 216: SeekTo(0); return;
        case 217: JumpToTimeCommand(); return;
        case 218: ToggleMute(); return;
        case 219: CycleRepeat(); return;
        case 220: PreviousSeekUnit(); return;
        case 221: NextSeekUnit(); return;
        // The host, which may be null, is handed on so the device menu can be shown from it.
        case 237: ShowDeviceMenu(host); return;
        case 250: SpeakSeekUnit(); return;
        case 800: AddBookmarkCommand(); return;
        case 940: ShowPodcastDialog(); return;
        case 801: ShowBookmarks(); return;
        case 820: ToggleRecording(); return;
        case 990: ShowSongHistory(); return;
        case 700: RestoreFromTray(); return;
        case 701: if (host) host->Close(); return;
        case 702: ToggleWindow(); return;
        default: break;
    }
    // Elapsed, remaining and total time (209 to 211), now playing (214) and digits 0 to 9 (260 to
    // 269) all speak through SpeakTrackInfo, which gets the id itself.
    if ((id >= 209 && id <= 211) || id == 214 || (id >= 260 && id <= 269)) {
        SpeakTrackInfo(id);
        return;
    }
    // Shift+digit ids 270 to 279 show a tag rather than speak it.
    if (id >= 270 && id <= 279) {
        ShowTagCommand(id);
        return;
    }
    if (id >= kDeviceFirst && id <= kDeviceLast) {
        SwitchDevice(id - kDeviceFirst);
        return;
    }
    if (id >= kRecentFirst && id <= kRecentLast) {
        OpenRecentFile(id - kRecentFirst);
        return;
    }
    // 230-236, 238, 240-249, 251, 252 and the preset menu ids; false for
    // every id nobody handles.
    HandleEffectCommand(id);
}

}  // namespace

// Every main-window command arrives here, from the menus, keys, tray and MPRIS posts alike.
void HandleCommand(int id, intptr_t lParam) {
    // The sleep timer waiting for the end of the track takes that end.
    if (id == kNextTrackCommand && SleepTimerTakesTrackEnd()) return;
    // Constructed before RunCommand and destroyed when HandleCommand returns, so its lifetime
    // spans the whole command.
    const PlaybackAnnouncement announcement(id);
    RunCommand(id, lParam);
}

}  // namespace tl
