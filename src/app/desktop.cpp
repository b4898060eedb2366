/*
 * Links the player to the desktop: the tray icon, global hotkeys, MPRIS media control and
 * file-type associations. A function-static DesktopState holds whether the tray icon exists, the
 * MPRIS service, the association places and a cached snapshot of the current track. MPRIS requests
 * are turned into posted WM_COMMAND or WMU_MPRIS_SEEK messages, so they run on the GUI thread
 * through the same command path as keys. PublishPlayerState returns at once until StartMpris has
 * created the service. Otherwise it builds the state anew on every call but re-reads tags only
 * when the output stream or playlist index changes.
 */
#include "app/desktop.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/hotkeys.h"
#include "core/messages.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "platform/hotkeys/mpris.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

namespace {

// GUI thread only.
struct DesktopState {
    // Set only from a successful AddTrayIcon; the icon is added lazily on first hide, not at
    // start-up.
    bool trayAdded = false;
    std::unique_ptr<hotkeys::MprisService> mpris;
    std::optional<associations::XdgPlaces> places;
    // The track the published metadata was read from.
    HSTREAM metadataStream = 0;
    // Starts at -2, unlike the -1 used for no current entry, so the first publish always reads the
    // track.
    int metadataIndex = -2;
    hotkeys::MprisTrack track;
};

DesktopState& State() {
    static DesktopState state;
    return state;
}

// The enum cases map to main-window command ids; the 0 after the switch covers a value outside the
// enum.
int CommandOf(hotkeys::MprisAction action) {
    using A = hotkeys::MprisAction;
    switch (action) {
        case A::PlayPause: return 201;
        case A::Stop: return 202;
        case A::Previous: return 203;
        case A::Next: return 204;
        case A::Play: return 212;
        case A::Pause: return 213;
        case A::Raise: return 700;
        case A::Quit: return 701;
    }
    return 0;
}

void StartMpris() {
    // Runs on the service's thread: only posting is allowed there.
    State().mpris = hotkeys::MprisService::Start(
        [](hotkeys::MprisAction action) { PostToMain(WM_COMMAND, uintptr_t(CommandOf(action)), 0); });
    // The MIME types and the seek callback are set only when Start returned a service.
    if (hotkeys::MprisService* m = State().mpris.get()) {
        m->SetMimeTypes(SupportedMimeTypes());
        // The position travels as lParam in microseconds; OnMprisSeek converts it back to seconds.
        m->OnSetPosition([](int64_t us) { PostToMain(WMU_MPRIS_SEEK, 0, intptr_t(us)); });
    }
    PublishPlayerState();
}

hotkeys::MprisTrack ReadTrack(const Playlist& list) {
    hotkeys::MprisTrack t;
    // With no current entry or no output stream, the default track is returned.
    if (!list.ValidIndex(list.currentIndex) || TheEngine().outputStream == 0) return t;
    const std::string& entry = list.entries[size_t(list.currentIndex)];
    t.number = list.currentIndex;
    t.url = entry;
    const DWORD channel = TagChannel();
    t.title = GetTag(channel, "TITLE");
    t.artist = GetTag(channel, "ARTIST");
    t.album = GetTag(channel, "ALBUM");
    if (t.title.empty()) {
        const size_t slash = entry.find_last_of("/\\");
        // The fallback title is the text after the last '/' or '\': "/music/a.mp3" gives "a.mp3".
        t.title = slash == std::string::npos ? entry : entry.substr(slash + 1);
    }
    if (TempoProcessor* p = CurrentTempoProcessor(); p != nullptr && p->IsActive()) {
        const double length = p->GetLength();
        // The length comes only from an active tempo processor with a finite positive length;
        // 245.5 s becomes 245500000 µs, otherwise lengthUs keeps its default.
        if (std::isfinite(length) && length > 0) t.lengthUs = int64_t(length * 1e6);
    }
    return t;
}

}  // namespace

void StartDesktopIntegration() {
    // Associations are made at start only when the setting is on; hotkeys are loaded before being
    // registered, and MPRIS starts last.
    if (TheSettings().registerFileTypes) AssociateAllFileTypes();
    LoadHotkeys();
    RegisterHotkeys();
    StartMpris();
}

void StopDesktopIntegration() {
    DesktopState& s = State();
    // The tray icon is removed only if it was added.
    if (s.trayAdded) {
        if (WindowHost* host = Host()) host->RemoveTrayIcon();
        s.trayAdded = false;
    }
    UnregisterHotkeys();
    s.mpris.reset();
    // Resetting the cache makes a restarted service read the track again.
    s.metadataStream = 0;
    s.metadataIndex = -2;
}

// ---- tray ----

void HideToTray() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    DesktopState& s = State();
    // The icon is added only once; the window is hidden here even if adding the icon failed.
    if (!s.trayAdded) s.trayAdded = host->AddTrayIcon();
    host->HideWindow();
}

void RestoreFromTray() {
    if (WindowHost* host = Host()) host->BringToFront();
}

void ToggleWindow() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    if (host->IsVisible()) {
        HideToTray();
    } else {
        RestoreFromTray();
    }
}

void OnTrayMessage(intptr_t lParam) {
    // Only a left double click or a right-button release is acted on; other tray notifications are
    // ignored.
    if (lParam == WM_LBUTTONDBLCLK) {
        RestoreFromTray();
    } else if (lParam == WM_RBUTTONUP) {
        if (WindowHost* host = Host()) host->ShowTrayMenu(TrayMenuItems());
    }
}

void OnWindowSize(uintptr_t wParam) {
    // Acts only on minimising, and only with minimizeToTray set.
    if (wParam != SIZE_MINIMIZED || !TheSettings().minimizeToTray) return;
    WindowHost* host = Host();
    if (host == nullptr) return;
    // Without a tray a minimised window stays on the taskbar: hidden, the
    // window would have no icon and no taskbar entry to come back from.
    DesktopState& s = State();
    if (!s.trayAdded) s.trayAdded = host->AddTrayIcon();
    if (s.trayAdded) host->HideWindow();
}

std::vector<MenuItem> TrayMenuItems() {
    // These ids go through the same command handling as the menu: 700 restores, 701 exits, and 0
    // entries are separators.
    return {
        {700, "&Restore"}, {0, ""},
        {201, "&Play/Pause"}, {202, "&Stop"}, {203, "P&revious"}, {204, "&Next"},
        {0, ""}, {701, "E&xit"},
    };
}

bool TrayIconAdded() { return State().trayAdded; }

// ---- MPRIS2 ----

void PublishPlayerState() {
    DesktopState& s = State();
    if (!s.mpris) return;
    const AudioEngine& engine = TheEngine();
    const Playlist& list = ThePlaylist();
    hotkeys::MprisState state;
    if (engine.outputStream != 0) {
        // A stalled stream counts as playing and a device pause as paused; with no stream the
        // status keeps its default.
        switch (BASS_ChannelIsActive(engine.outputStream)) {
            case BASS_ACTIVE_PLAYING:
            case BASS_ACTIVE_STALLED: state.status = hotkeys::PlaybackStatus::Playing; break;
            case BASS_ACTIVE_PAUSED:
            case BASS_ACTIVE_PAUSED_DEVICE: state.status = hotkeys::PlaybackStatus::Paused; break;
            default: state.status = hotkeys::PlaybackStatus::Stopped; break;
        }
    }
    // Tags are read once per track; a live stream's title follows its metadata.
    if (engine.outputStream != s.metadataStream || list.currentIndex != s.metadataIndex) {
        s.track = ReadTrack(list);
        s.metadataStream = engine.outputStream;
        s.metadataIndex = list.currentIndex;
    }
    state.track = s.track;
    // A live stream's title is read on every publish and is not stored in the cache.
    if (engine.isLive && engine.outputStream != 0) {
        const std::string title = StreamTitle(TagChannel());
        if (!title.empty()) state.track.title = title;
    }
    state.volume = CurrentVolume();
    // Seconds become microseconds: 1.5 s gives 1500000.
    state.positionUs = int64_t(CurrentPosition() * 1e6);
    // A file with a known length seeks; a live stream does not.
    state.canSeek = engine.outputStream != 0 && !engine.isLive && state.track.lengthUs > 0;
    s.mpris->SetState(state);
}

void OnMprisSeek(int64_t positionUs) {
    const AudioEngine& engine = TheEngine();
    // Negative positions and live streams are ignored, and nothing is published.
    if (engine.outputStream == 0 || engine.isLive || positionUs < 0) return;
    SeekTo(double(positionUs) / 1e6);
    PublishPlayerState();
    // Seeked reports the position reached after SeekTo, which may differ from the one requested.
    if (hotkeys::MprisService* m = State().mpris.get()) m->Seeked(int64_t(CurrentPosition() * 1e6));
}

// Collects the MIME types of every extension without duplicates, keeping first-seen order; each
// type is checked against the whole list so far.
std::vector<std::string> SupportedMimeTypes() {
    std::vector<std::string> out;
    for (const std::string& ext : associations::FileTypeExtensions())
        for (const std::string& type : associations::MimeTypesOf(ext))
            if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    return out;
}

// ---- file types ----

void SetAssociationPlaces(const associations::XdgPlaces& places) { State().places = places; }

const associations::XdgPlaces& AssociationPlaces() {
    DesktopState& s = State();
    // Falls back to DefaultPlaces on first use unless SetAssociationPlaces was called earlier.
    if (!s.places) s.places = associations::DefaultPlaces();
    return *s.places;
}

void AssociateAllFileTypes() {
    const associations::XdgPlaces& places = AssociationPlaces();
    std::vector<std::string> missing;
    // Only extensions not yet associated are collected, then passed to a single Associate call.
    for (const std::string& ext : associations::FileTypeExtensions())
        if (!associations::IsAssociated(places, ext)) missing.push_back(ext);
    if (!missing.empty()) associations::Associate(places, missing);
}

void DisassociateAllFileTypes() {
    const associations::XdgPlaces& places = AssociationPlaces();
    std::vector<std::string> ours;
    // Only extensions found associated are passed to Disassociate, and nothing is called when
    // there are none.
    for (const std::string& ext : associations::FileTypeExtensions())
        if (associations::IsAssociated(places, ext)) ours.push_back(ext);
    if (!ours.empty()) associations::Disassociate(places, ours);
}

void ApplyFileTypeChoice(bool registerFileTypes) {
    AppSettings& s = TheSettings();
    // The desktop is changed only when the choice differs from the stored setting; the setting is
    // stored afterwards either way.
    if (registerFileTypes && !s.registerFileTypes) AssociateAllFileTypes();
    if (!registerFileTypes && s.registerFileTypes) DisassociateAllFileTypes();
    s.registerFileTypes = registerFileTypes;
}

}  // namespace tl
