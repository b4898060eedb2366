#include "audio/engine/loading.h"

#include <cctype>
#include <ctime>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "core/status_requests.h"
#include "audio/effects/effect_params.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/chapters.h"
#include "audio/engine/id3.h"
#include "audio/engine/track_info.h"
#include "audio/engine/url_open.h"
#include "audio/tempo/tempo_processor.h"
#include "db/database.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

namespace {

constexpr int kMaxOpenAttempts = 10;
constexpr size_t kMaxShownUrlChars = 100;
constexpr int kPlaylistManagerDialog = 930;
constexpr QWORD kUnknownLength = static_cast<QWORD>(-1);
// "Connecting" is said when opening a URL takes longer than this.
constexpr unsigned kConnectingDelayMs = 1000;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// The text after the last "\" or "/", or the whole location.
std::string FileNameOf(const std::string& location) {
    const size_t slash = location.find_last_of("\\/");
    return slash == std::string::npos ? location : location.substr(slash + 1);
}

bool IsMidiPath(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string_view ext = std::string_view(path).substr(dot);
    return EqualsNoCase(ext, ".mid") || EqualsNoCase(ext, ".midi") || EqualsNoCase(ext, ".kar") ||
           EqualsNoCase(ext, ".rmi");
}

void ShowError(const std::string& text) {
    if (WindowHost* host = Host()) host->MessageBox(text, "Tunelark", MB_OK | MB_ICONERROR);
}

// The first `limit` characters (code points) of UTF-8 text, then "...".
std::string ShortenForDisplay(const std::string& text, size_t limit) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (chars == limit) return text.substr(0, i) + "...";
        ++chars;
    }
    return text;
}

void FreeStream(HSTREAM& stream) {
    if (stream != 0) BASS_StreamFree(stream);
    stream = 0;
}

// Source rate, info channel and bitrate of the freshly opened source.
void ReadSourceInfo(AudioEngine& engine) {
    BASS_CHANNELINFO info{};
    engine.sourceRate = BASS_ChannelGetInfo(engine.sourceStream, &info) ? static_cast<float>(info.freq) : 0.0f;
    engine.infoChannel = engine.sourceStream;
    float bitrate = 0.0f;
    engine.streamBitrate =
        BASS_ChannelGetAttribute(engine.sourceStream, BASS_ATTRIB_BITRATE, &bitrate) ? static_cast<int>(bitrate) : 0;
}

// A fresh processor of engine id `algorithm` with the stream settings,
// attached to the source. Returns the output stream or 0.
HSTREAM AttachProcessor(AudioEngine& engine, int algorithm, bool setTempo) {
    const AppSettings& settings = TheSettings();
    SetTempoAlgorithm(algorithm);
    DestroyTempoProcessor();
    TempoProcessor* processor = GetTempoProcessor();
    if (processor == nullptr) return 0;
    if (setTempo) processor->SetTempo(settings.playbackTempo);
    processor->SetPitch(settings.playbackPitch);
    return processor->Initialize(engine.sourceStream, engine.sourceRate);
}

// The tempo stream frees the source itself from now on.
void ForgetOwnedSource(AudioEngine& engine) {
    TempoProcessor* processor = CurrentTempoProcessor();
    if (processor != nullptr && processor->GetAlgorithm() == kTempoSoundTouch) engine.sourceStream = 0;
}

// The recent files list: local paths only, most recent first, no
// duplicates, at most kMaxRecentFiles. Paths compare exactly (Linux file
// names are case-sensitive).
void RememberRecentFile(const std::string& path) {
    if (path.empty() || path.find("://") != std::string::npos) return;
    std::vector<std::string>& recent = TheSettings().recentFiles;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > static_cast<size_t>(kMaxRecentFiles)) recent.resize(kMaxRecentFiles);
}

void AttachEndSync(AudioEngine& engine) {
    engine.endSync = BASS_ChannelSetSync(engine.outputStream, BASS_SYNC_END, 0, &EndSyncProc, nullptr);
}

}  // namespace

std::string FileOpenReason(int code) {
    switch (code) {
        case BASS_ERROR_MEM: return "Out of memory.";
        case BASS_ERROR_FILEOPEN: return "Could not open the file.";
        case BASS_ERROR_FORMAT: return "Unsupported sample format.";
        case BASS_ERROR_NO3D: return "3D sound is not available.";
        case BASS_ERROR_FILEFORM: return "Unsupported file format.";
        case BASS_ERROR_CODEC: return "Required codec is not available.";
        default: return "Unknown error.";
    }
}

std::string UrlOpenReason(int code) {
    switch (code) {
        case BASS_ERROR_FILEOPEN: return "Could not connect to URL.";
        case BASS_ERROR_FORMAT: return "Unsupported sample format.";
        case BASS_ERROR_SSL: return "SSL/HTTPS not supported.";
        case BASS_ERROR_NONET: return "No internet connection.";
        case BASS_ERROR_TIMEOUT: return "Connection timed out.";
        case BASS_ERROR_HTTP_NOT_FOUND: return "The server has no such stream (404).";
        case BASS_ERROR_REFUSED: return "The server refused the connection.";
        case BASS_ERROR_FILEFORM: return "Not an audio stream, or a format this player cannot read.";
        case BASS_ERROR_CODEC: return "Required codec is not available.";
        default: return "Could not open stream.";
    }
}

bool IsUrl(const std::string& location) {
    return StartsWithNoCase(location, "http://") || StartsWithNoCase(location, "https://") ||
           StartsWithNoCase(location, "ftp://");
}

namespace {
// The name NameNextUrlOpen gave the stream playing now. GUI thread only.
std::string& PlayingStreamName() {
    static std::string name;
    return name;
}
}  // namespace

void FreeCurrentTrack() {
    AudioEngine& engine = TheEngine();
    CancelUrlOpen();
    PlayingStreamName().clear();
    if (engine.outputStream != 0) {
        if (engine.endSync != 0) BASS_ChannelRemoveSync(engine.outputStream, engine.endSync);
        RemoveAllEffects();
        BASS_ChannelStop(engine.outputStream);
        // The output stream belongs to the processor when it is attached;
        // releasing it there keeps the processor from freeing it twice.
        TempoProcessor* processor = CurrentTempoProcessor();
        if (processor != nullptr && processor->IsActive())
            processor->Release();
        else
            BASS_StreamFree(engine.outputStream);
        engine.outputStream = 0;
    }
    engine.endSync = 0;
    if (engine.sourceStream != 0 && engine.metaSync != 0) BASS_ChannelRemoveSync(engine.sourceStream, engine.metaSync);
    engine.metaSync = 0;
    FreeStream(engine.sourceStream);
}

namespace {

// The main window's speaker of finished track changes; GUI thread only.
bool (*g_trackChangeSpeaker)() = nullptr;

// Opens a local file and starts it. On failure the engine holds no track,
// isOpening is false and `error` holds the message box text, empty when
// nothing is to be shown (`showErrors` false).
bool OpenFile(const std::string& path, bool showErrors, std::string& error) {
    AudioEngine& engine = TheEngine();
    const AppSettings& settings = TheSettings();
    engine.isOpening = true;
    engine.isLive = false;
    FreeCurrentTrack();
    engine.isOpening = true;

    const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    if (settings.sincInterp && IsMidiPath(path)) {
        engine.sourceStream = BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags | BASS_MIDI_SINCINTER, 0);
        if (engine.sourceStream != 0 && engine.soundFont != 0) {
            const BASS_MIDI_FONT font{engine.soundFont, -1, 0};
            BASS_MIDI_StreamSetFonts(engine.sourceStream, &font, 1);
        }
    } else {
        engine.sourceStream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
    }
    if (engine.sourceStream == 0) {
        const int code = BASS_ErrorGetCode();
        engine.isOpening = false;
        if (showErrors) error = "Cannot play file:\n" + FileNameOf(path) + "\n\n" + FileOpenReason(code);
        return false;
    }
    ReadSourceInfo(engine);

    const int algorithm = settings.tempoAlgorithm;
    engine.outputStream = AttachProcessor(engine, algorithm, true);
    if (engine.outputStream == 0 && TempoAlgorithm() != kTempoSoundTouch)
        engine.outputStream = AttachProcessor(engine, kTempoSoundTouch, true);  // the setting itself stays
    if (engine.outputStream == 0) {
        FreeStream(engine.sourceStream);
        engine.isOpening = false;
        if (showErrors) error = "Failed to create tempo stream.";
        return false;
    }
    ForgetOwnedSource(engine);

    if (settings.playbackRate != 1.0f)
        BASS_ChannelSetAttribute(engine.outputStream, BASS_ATTRIB_FREQ, settings.playbackRate * engine.sourceRate);
    ApplyEffects();
    AttachEndSync(engine);
    const double resume = ResumePosition(path);
    if (resume > 0.0) GetTempoProcessor()->SetPosition(resume);
    BASS_ChannelPlay(engine.outputStream, FALSE);

    ReadChapters(engine.sourceStream != 0 ? engine.sourceStream : engine.outputStream);
    engine.isOpening = false;
    RefreshTitle();
    RefreshStatus();
    return true;
}

// Wraps a freshly opened network source in the SoundTouch processor and
// starts it. On failure the engine holds no track and `error` is the text.
bool StartUrlStream(HSTREAM source, std::string& error) {
    AudioEngine& engine = TheEngine();
    const AppSettings& settings = TheSettings();
    engine.sourceStream = source;
    ReadSourceInfo(engine);
    engine.metaSync = BASS_ChannelSetSync(engine.sourceStream, BASS_SYNC_META, 0, &MetaSyncProc, nullptr);

    const QWORD length = BASS_ChannelGetLength(engine.sourceStream, BASS_POS_BYTE);
    engine.isLive = length == 0 || length == kUnknownLength;
    SetTempoAlgorithm(kTempoSoundTouch);  // network streams always use SoundTouch
    DestroyTempoProcessor();
    TempoProcessor* processor = GetTempoProcessor();
    if (processor == nullptr) {
        FreeCurrentTrack();
        error = "Failed to create tempo processor.";
        return false;
    }
    if (!engine.isLive) processor->SetTempo(settings.playbackTempo);
    processor->SetPitch(settings.playbackPitch);
    engine.outputStream = processor->Initialize(engine.sourceStream, engine.sourceRate);
    if (engine.outputStream == 0) {
        FreeCurrentTrack();
        error = "Failed to create tempo stream for URL.";
        return false;
    }
    ForgetOwnedSource(engine);

    if (settings.playbackRate != 1.0f && !engine.isLive)
        BASS_ChannelSetAttribute(engine.outputStream, BASS_ATTRIB_FREQ, settings.playbackRate * engine.sourceRate);
    BASS_ChannelSetAttribute(engine.outputStream, BASS_ATTRIB_BUFFER, 1.0f);
    ApplyEffects();
    AttachEndSync(engine);
    BASS_ChannelPlay(engine.outputStream, FALSE);
    ClearChapters();  // network streams have no chapters
    return true;
}

// What happens once the open of a URL finishes: PlayIndex goes on with the
// entry (or, on failure, with the next one) of the request that started it.
struct UrlFollowUp {
    uint64_t ticket = 0;
    std::string url;
    bool fromPlayIndex = false;
    int index = 0;
    bool play = true;
    int attempt = 1;
    uint64_t request = 0;
    std::string displayName;        // NameNextUrlOpen
    std::string spokenWhenPlaying;  // NameNextUrlOpen
};

// GUI thread only.
struct OpenState {
    uint64_t lastRequest = 0;  // bumped by every PlayIndex
    UrlFollowUp followUp;      // of the current URL open
    std::string nextName;      // NameNextUrlOpen, for the next StartUrl
    std::string nextSpoken;
};

OpenState& TheOpenState() {
    static OpenState state;
    return state;
}

// Shown once the engine is ready for the next open: files handed over or
// keys pressed while the box is up open normally.
void ShowErrorWhenReady(const std::string& text) {
    TheEngine().isOpening = false;
    RefreshTitle();  // no longer names the track that was playing
    RefreshStatus();
    if (!text.empty()) ShowError(text);
}

void StartUrl(const std::string& url, const UrlFollowUp& followUp) {
    AudioEngine& engine = TheEngine();
    FreeCurrentTrack();
    engine.isOpening = true;
    OpenState& state = TheOpenState();
    state.followUp = followUp;
    state.followUp.displayName = std::move(state.nextName);
    state.followUp.spokenWhenPlaying = std::move(state.nextSpoken);
    state.nextName.clear();
    state.nextSpoken.clear();
    state.followUp.ticket = StartUrlOpenJob(url);
    if (WindowHost* host = Host()) host->SetTimer(TIMER_URL_CONNECTING, kConnectingDelayMs);
    RefreshTitle();
}

// The steps of PlayIndex after the entry opened.
void FinishPlayIndex(const std::string& location, bool play) {
    AudioEngine& engine = TheEngine();
    RememberRecentFile(location);
    if (!play) BASS_ChannelPause(engine.outputStream);
    if (WindowHost* host = Host(); host != nullptr && host->DialogExists(kPlaylistManagerDialog))
        host->PostToDialog(kPlaylistManagerDialog, WMU_FOLLOW_TRACK);
    const bool spoken = g_trackChangeSpeaker != nullptr && g_trackChangeSpeaker();
    if (!spoken && TheSettings().speechTrackChange) AnnounceTrack();
    engine.isChangingTrack = false;
}

// The attempts of PlayIndex from entry `index` on: forward only, no wrap to
// the first entry, at most kMaxOpenAttempts in all. Runs with
// isChangingTrack set; a URL entry continues in OnUrlOpened.
void PlayFrom(int index, bool play, int attempt, uint64_t request) {
    Playlist& playlist = ThePlaylist();
    for (;; ++attempt, ++index) {
        playlist.currentIndex = index;
        const std::string location = playlist.entries[static_cast<size_t>(index)];
        if (IsUrl(location)) {
            StartUrl(location, UrlFollowUp{0, location, true, index, play, attempt, request});
            TheEngine().isChangingTrack = false;
            return;
        }
        std::string error;
        if (OpenFile(location, playlist.Count() < 2, error)) {
            FinishPlayIndex(location, play);
            return;
        }
        if (!error.empty() || attempt >= kMaxOpenAttempts || playlist.Count() < 2 || index + 1 >= playlist.Count()) {
            TheEngine().isChangingTrack = false;
            ShowErrorWhenReady(error);
            return;
        }
    }
}

}  // namespace

bool OpenLocation(const std::string& path) {
    if (IsUrl(path)) return OpenUrl(path);
    std::string error;
    if (OpenFile(path, ThePlaylist().Count() < 2, error)) return true;
    ShowErrorWhenReady(error);
    return false;
}

bool OpenUrl(const std::string& url) {
    UrlFollowUp followUp;
    followUp.url = url;
    StartUrl(url, followUp);
    return true;
}

bool UrlOpenPending() { return UrlOpenRunning(); }

void NameNextUrlOpen(const std::string& displayName, const std::string& spokenWhenPlaying) {
    OpenState& state = TheOpenState();
    state.nextName = displayName;
    state.nextSpoken = spokenWhenPlaying;
}

std::string CurrentStreamName() {
    const AudioEngine& engine = TheEngine();
    if (engine.outputStream == 0) return {};
    if (!PlayingStreamName().empty()) return PlayingStreamName();
    return engine.sourceStream != 0 ? StationName(engine.sourceStream) : std::string();
}

void CancelUrlOpen() {
    if (!UrlOpenRunning()) return;
    CancelUrlOpenJob();
    TheEngine().isOpening = false;
    if (WindowHost* host = Host()) host->KillTimer(TIMER_URL_CONNECTING);
}

void OnUrlOpened(uintptr_t ticket) {
    OpenState& state = TheOpenState();
    HSTREAM source = 0;
    int code = BASS_OK;
    if (state.followUp.ticket != ticket || !TakeUrlOpenResult(ticket, source, code)) return;  // stale
    if (WindowHost* host = Host()) host->KillTimer(TIMER_URL_CONNECTING);
    const UrlFollowUp followUp = state.followUp;
    state.followUp = UrlFollowUp{};
    AudioEngine& engine = TheEngine();
    const Playlist& playlist = ThePlaylist();

    std::string error;
    if (source != 0 && StartUrlStream(source, error)) {
        engine.isOpening = false;
        PlayingStreamName() = followUp.displayName;
        if (!followUp.spokenWhenPlaying.empty()) Speak(followUp.spokenWhenPlaying, true);
        RefreshTitle();
        RefreshStatus();
        if (followUp.fromPlayIndex) {
            engine.isChangingTrack = true;
            FinishPlayIndex(followUp.url, followUp.play);
        }
        return;
    }
    if (source == 0) {
        // The causes of our own are said plainly; the library's keep their code.
        const bool ours = code == BASS_ERROR_HTTP_NOT_FOUND || code == BASS_ERROR_REFUSED;
        error = "Cannot play URL:\n" + ShortenForDisplay(followUp.url, kMaxShownUrlChars) + "\n\nError: " +
                UrlOpenReason(code) + (ours ? std::string() : " (code " + std::to_string(code) + ")");
    }
    ShowErrorWhenReady(error);
    // Go on with the next entry unless something else was started meanwhile
    // (while the box was up, a key or a file handed over by a second start).
    if (!followUp.fromPlayIndex || followUp.request != state.lastRequest || UrlOpenRunning() ||
        engine.outputStream != 0 || engine.isChangingTrack)
        return;
    const int next = followUp.index + 1;
    if (followUp.attempt >= kMaxOpenAttempts || playlist.Count() < 2 || next >= playlist.Count()) return;
    engine.isChangingTrack = true;
    PlayFrom(next, followUp.play, followUp.attempt + 1, followUp.request);
}

void OnConnectingTimer() {
    if (WindowHost* host = Host()) host->KillTimer(TIMER_URL_CONNECTING);
    if (UrlOpenRunning()) Speak("Connecting", true);
}

void PlayIndex(int index, bool play) {
    AudioEngine& engine = TheEngine();
    Playlist& playlist = ThePlaylist();
    if (engine.isChangingTrack || !playlist.ValidIndex(index)) return;
    engine.isChangingTrack = true;
    if (engine.outputStream != 0 && playlist.ValidIndex(playlist.currentIndex))
        SavePosition(playlist.entries[static_cast<size_t>(playlist.currentIndex)]);
    PlayFrom(index, play, 1, ++TheOpenState().lastRequest);
}

std::string TrackAnnouncementText() {
    const AudioEngine& engine = TheEngine();
    const DWORD channel = engine.sourceStream != 0 ? engine.sourceStream : engine.outputStream;
    const std::string streamTitle = StreamTitle(channel);
    if (!streamTitle.empty()) return streamTitle;
    std::string title = GetTag(channel, "TITLE");
    std::string artist = GetTag(channel, "ARTIST");
    if (title.empty()) {
        if (const char* block = BASS_ChannelGetTags(channel, BASS_TAG_ID3); block != nullptr) {
            if (auto v1 = id3::ParseId3v1(reinterpret_cast<const uint8_t*>(block), 128)) {
                title = v1->title;
                if (artist.empty()) artist = v1->artist;
            }
        }
    }
    if (!title.empty()) return artist.empty() ? title : artist + " - " + title;
    const Playlist& playlist = ThePlaylist();
    if (playlist.ValidIndex(playlist.currentIndex))
        return FileNameOf(playlist.entries[static_cast<size_t>(playlist.currentIndex)]);
    return {};
}

void AnnounceTrack() {
    if (std::string text = TrackAnnouncementText(); !text.empty()) Speak(text, true);
}

void SetTrackChangeSpeaker(bool (*speaker)()) { g_trackChangeSpeaker = speaker; }

double ResumePosition(const std::string& location) {
    const AppSettings& settings = TheSettings();
    TempoProcessor* processor = CurrentTempoProcessor();
    if (settings.rememberPosMinutes <= 0 || TheEngine().outputStream == 0 || processor == nullptr ||
        !processor->IsActive())
        return 0.0;
    const double length = processor->GetLength();
    if (length < settings.rememberPosMinutes * 60.0) return 0.0;
    const double saved = LoadPosition(location);
    return saved > 0.0 && length > saved ? saved : 0.0;
}

void SavePosition(const std::string& location) {
    const AppSettings& settings = TheSettings();
    TempoProcessor* processor = CurrentTempoProcessor();
    if (settings.rememberPosMinutes <= 0 || TheEngine().outputStream == 0 || processor == nullptr ||
        !processor->IsActive())
        return;
    if (processor->GetLength() < settings.rememberPosMinutes * 60.0) return;
    StorePosition(location, processor->GetPosition());
}

void EndSyncProc(HSYNC, DWORD, DWORD, void*) {
    // Update thread: only reads two plain settings values and posts.
    const AppSettings& settings = TheSettings();
    const intptr_t stayPaused = (!settings.autoAdvance && settings.repeatMode == 0) ? 1 : 0;
    PostToMain(WM_COMMAND, kNextTrackCommand, stayPaused);
}

void MetaSyncProc(HSYNC, DWORD, DWORD, void*) { PostToMain(WMU_STREAM_TITLE, 0, 0); }

}  // namespace tl
