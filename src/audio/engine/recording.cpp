/*
 * Records the current output stream to a file through a BASS encoder, named from the settings'
 * strftime pattern and placed in the settings' folder. ToggleRecording builds the path
 * (RecordingFolder, RecordingFileName, UniqueRecordingPath), checks the folder, starts the encoder
 * and fills the shared RecordingState that TheRecording returns. The encoder's writer thread only
 * posts WMU_RECORD_ENDED, and OnRecordingEnded then ends the matching recording on the GUI thread.
 * IsRecording and ReleaseEndedRecording compare the saved stream with the engine's current one to
 * notice an encoder that went with its stream.
 */
#include "audio/engine/recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "core/status_requests.h"
#include "audio/engine/audio_engine.h"
#include "platform/audio/bassenc.h"
#include "platform/paths/paths.h"
#include "settings/settings.h"

namespace tl {

namespace {

// Used when the pattern is empty or formats to nothing.
constexpr char kDefaultPattern[] = "%Y-%m-%d_%H-%M-%S";
// Byte limit for both the pattern and the final name; Strftime's buffer holds one more byte for
// the NUL.
constexpr size_t kMaxNameBytes = 256;
// UniqueRecordingPath tries the suffixes _2 up to _999 and then stops.
constexpr int kMaxSameNames = 999;

// Conversion letters of strftime (C and POSIX); E and O modify some of them.
constexpr std::string_view kConversions = "aAbBcCdDeFgGhHIjklmMnPprRsStTuUVwWxXyYzZ%";
// Letters accepted after %E or %O; any other letter makes the "%" be written literally.
constexpr std::string_view kModified = "cCxXyYdeHImMSuUVwWy";

// 0 when files can be made in `folder`, else the reason (an errno value).
int FolderProblem(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Creating a file needs write permission and search permission (X_OK) on the directory.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat also counts a dangling symbolic link as taken, so that name is skipped too.
    return ::lstat(path.c_str(), &st) == 0;
}

// The pattern with every "%" that starts no conversion doubled, so strftime
// writes it as it is.
std::string EscapeUnknownConversions(const std::string& pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Past the end '\0' is used, so a trailing "%" reaches the last branch and is doubled.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const char after = i + 2 < pattern.size() ? pattern[i + 2] : '\0';
        if (next != '\0' && kConversions.find(next) != std::string_view::npos) {
            out += c;
            out += next;
            ++i;
        } else if ((next == 'E' || next == 'O') && after != '\0' && kModified.find(after) != std::string_view::npos) {
            out.append({c, next, after});
            i += 2;
        } else {
            out += "%%";
        }
    }
    return out;
}

std::string Strftime(const std::string& pattern, const std::tm& local) {
    char buf[kMaxNameBytes + 1];
    // strftime returns 0 when the result and its NUL do not fit in the 257 bytes, so an overlong
    // name comes back empty and RecordingFileName falls back to the default.
    const size_t n = std::strftime(buf, sizeof(buf), pattern.c_str(), &local);
    return std::string(buf, n);
}

// The name's parts between "/" or "\", each made safe; empty ones dropped.
std::string SafeRelativePath(const std::string& formatted) {
    std::string out, part;
    auto flush = [&] {
        if (part.empty()) return;
        // Example: "a/../b" becomes "a/_/b" and "/abs//x" becomes "abs/x", so the result stays
        // relative to the folder.
        if (part == "." || part == "..") part = "_";
        if (!out.empty()) out += '/';
        out += part;
        part.clear();
    };
    for (const char c : formatted) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            flush();
        } else {
            // Bytes below 0x20 and 0x7F become "_"; bytes from 0x80 up pass unchanged, keeping
            // UTF-8 text whole.
            part += u < 0x20 || u == 0x7F ? '_' : c;
        }
    }
    flush();
    return out;
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name lies in the current directory; "/x" has the root as its folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void ErrorBox(const std::string& text) {
    if (WindowHost* host = Host()) host->MessageBox(text, "Tunelark", MB_OK | MB_ICONERROR);
}

void WarningBox(const std::string& text) {
    if (WindowHost* host = Host()) host->MessageBox(text, "Tunelark", MB_OK | MB_ICONWARNING);
}

// The writer thread of an encoder: only hands the news to the GUI thread.
void RecordingNotifyProc(HENCODE handle, DWORD status, void*) {
    // Runs off the GUI thread, so it leaves RecordingState alone; the handle goes along for
    // OnRecordingEnded to match.
    PostToMain(WMU_RECORD_ENDED, handle, static_cast<intptr_t>(status));
}

HENCODE StartEncoder(int format, HSTREAM stream, const std::string& file, int bitrate) {
    // AUTOFREE lets the encoder be freed together with its stream, which is why the saved stream
    // is compared later.
    const DWORD flags = BASS_UNICODE | BASS_ENCODE_AUTOFREE;
    const std::string rate = std::to_string(bitrate);
    // Format numbers match RecordingExtension. Any other value returns 0, and ToggleRecording then
    // shows its error box without a fallback.
    switch (format) {
        case 0: return BASS_Encode_StartPCMFile(stream, flags | BASS_ENCODE_FP_16BIT, file.c_str());
        case 1: return BASS_Encode_MP3_StartFile(stream, ("--preset cbr " + rate).c_str(), flags, file.c_str());
        case 2: return BASS_Encode_OGG_StartFile(stream, ("--bitrate " + rate).c_str(), flags, file.c_str());
        case 3: return BASS_Encode_FLAC_StartFile(stream, nullptr, flags | BASS_ENCODE_FP_16BIT, file.c_str());
        default: return 0;
    }
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Resets the fields, so IsRecording and ReleaseEndedRecording see no recording, then speaks and
// refreshes the status bar.
void EndRecording(const std::string& speech) {
    RecordingState& r = TheRecording();
    BASS_Encode_Stop(r.encoder);  // fails harmlessly when it went with its stream
    r.encoder = 0;
    r.stream = 0;
    r.recording = false;
    r.path.clear();
    Speak(speech);
    RefreshStatus();
}

}  // namespace

RecordingState& TheRecording() {
    static RecordingState state;
    return state;
}

bool IsRecording() {
    const RecordingState& r = TheRecording();
    // After a track change the engine's outputStream differs from the saved stream, so a recording
    // still flagged counts as not recording.
    return r.recording && r.encoder != 0 && r.stream == TheEngine().outputStream &&
           BASS_Encode_IsActive(r.encoder) == BASS_ACTIVE_ENCODING;
}

bool ReleaseEndedRecording(bool trackEnded) {
    const RecordingState& r = TheRecording();
    if (!r.recording) return false;
    // When the last track ran out, the stream stays but stands stopped while its encoder may still
    // be active; this catches that case.
    const bool stoppedAtEnd = trackEnded && r.stream == TheEngine().outputStream && r.stream != 0 &&
                              BASS_ChannelIsActive(r.stream) == BASS_ACTIVE_STOPPED;
    // Example: trackEnded false and an encoder active on the current stream returns false and
    // changes nothing.
    if (IsRecording() && !stoppedAtEnd) return false;
    EndRecording("Recording ended");
    return true;
}

const char* RecordingExtension(int format) {
    switch (format) {
        case 1: return ".mp3";
        case 2: return ".ogg";
        case 3: return ".flac";
        default: return ".wav";
    }
}

std::string RecordingFileName(const std::string& pattern, const std::tm& local) {
    // The pattern is cut first so the formatted text stays bounded. It is cut again afterwards
    // because escaping and strftime can lengthen it.
    const std::string source = pattern.empty() ? kDefaultPattern : CutUtf8(pattern, kMaxNameBytes);
    std::string name = CutUtf8(SafeRelativePath(Strftime(EscapeUnknownConversions(source), local)), kMaxNameBytes);
    // The name is empty after an overlong strftime result or a pattern made only of separators
    // such as "/".
    if (name.empty()) name = Strftime(kDefaultPattern, local);
    return name;
}

std::string RecordingFolder(const std::string& setting) {
    std::string folder = setting;
    if (folder.empty()) folder = paths::MusicDir();
    if (folder.empty()) {
        char cwd[4096];
        // Falls back in turn to the setting, the Music folder, the working directory, and "." when
        // getcwd fails.
        folder = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
    }
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

std::string UniqueRecordingPath(const std::string& folder, const std::string& name, const std::string& ext) {
    const std::string base = paths::Join(folder, name);
    std::string path = base + ext;
    // Example: with "x.wav" and "x_2.wav" present the result is "x_3.wav". After _999 the last
    // candidate is returned whether it exists or not.
    for (int n = 2; Exists(path) && n <= kMaxSameNames; ++n) path = base + "_" + std::to_string(n) + ext;
    return path;
}

void ToggleRecording() {
    RecordingState& r = TheRecording();
    if (IsRecording()) {
        EndRecording("Recording stopped");
        return;
    }
    // One that ended with its stream is over: a new one starts.
    if (r.recording) {
        BASS_Encode_Stop(r.encoder);
        r = RecordingState{};
    }
    const AudioEngine& engine = TheEngine();
    if (engine.outputStream == 0) {
        Speak("Nothing to record");
        return;
    }
    const AppSettings& settings = TheSettings();
    const std::string folder = RecordingFolder(settings.recordingPath);
    // Only the last level is made. madeFolder remembers whether this call created it, so each
    // failure path below can remove it again.
    const bool madeFolder = ::mkdir(folder.c_str(), 0755) == 0;  // one level
    std::string file = UniqueRecordingPath(folder, RecordingFileName(settings.recordingTemplate, LocalNow()),
                                           RecordingExtension(settings.format));
    // A folder that is missing or read-only is said plainly, before any
    // encoder tries.
    const std::string target = FolderOf(file);
    // The name may hold subfolders, which are not created, so the file's own folder is checked
    // rather than `folder`.
    if (const int error = FolderProblem(target); error != 0) {
        if (madeFolder) ::rmdir(folder.c_str());
        ErrorBox("Cannot record to the folder:\n" + target + "\n\n" + std::strerror(error));
        return;
    }

    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(engine.outputStream, &info)) {
        if (madeFolder) ::rmdir(folder.c_str());
        Speak("Cannot get stream info");
        return;
    }
    HENCODE encoder = StartEncoder(settings.format, engine.outputStream, file, settings.bitrate);
    // Only formats 1 to 3 fall back; a failed WAV start goes straight to the error box.
    if (encoder == 0 && settings.format >= 1 && settings.format <= 3) {
        static const char* const kNames[] = {"", "MP3", "OGG", "FLAC"};
        WarningBox(std::string(kNames[settings.format]) + " encoding failed.\nFalling back to WAV format.");
        // The path is built again with a fresh time and ".wav", so it too avoids existing files.
        file = UniqueRecordingPath(folder, RecordingFileName(settings.recordingTemplate, LocalNow()), ".wav");
        encoder = StartEncoder(0, engine.outputStream, file, settings.bitrate);
    }
    if (encoder == 0) {
        const int code = BASS_ErrorGetCode();
        if (madeFolder) ::rmdir(folder.c_str());
        ErrorBox("Failed to start recording (error " + std::to_string(code) + ")");
        return;
    }
    // Set only after a successful start; from here on a write failure reaches OnRecordingEnded
    // through RecordingNotifyProc.
    BASS_Encode_SetNotify(encoder, &RecordingNotifyProc, nullptr);
    r.encoder = encoder;
    // Saved so IsRecording can tell when the engine moves to another output stream.
    r.stream = engine.outputStream;
    r.recording = true;
    r.path = file;
    Speak("Recording started");
    RefreshStatus();
}

void StopRecording() {
    if (IsRecording()) {
        EndRecording("Recording stopped");
    } else if (TheRecording().recording) {
        // A recording whose encoder already ended is cleared with no speech; only the status bar
        // is refreshed.
        BASS_Encode_Stop(TheRecording().encoder);
        TheRecording() = RecordingState{};
        RefreshStatus();
    }
}

void OnRecordingEnded(HENCODE encoder, DWORD status) {
    const RecordingState& r = TheRecording();
    // A notice for an encoder already stopped or replaced arrives late through the message queue
    // and is dropped here.
    if (!r.recording || r.encoder == 0 || r.encoder != encoder) return;
    switch (status) {
        case BASS_ENCODE_NOTIFY_FULL:
            EndRecording("Recording stopped: the disk is full");
            break;
        case BASS_ENCODE_NOTIFY_QUEUE:
            EndRecording("Recording stopped: the disk could not keep up");
            break;
        // Any status other than FULL or QUEUE is reported as a write failure.
        default:
            EndRecording("Recording stopped: the file could not be written");
            break;
    }
}

}  // namespace tl
