/*
 * Runs the shell's small dialogs through the window host and holds the pure rules they rely on:
 * time parsing, the URL scheme test, the open filters, building a playlist from chosen paths,
 * adding a save extension and making patterns case-free. Each command returns early when Host() is
 * null or the dialog is cancelled. Open File and Open URL both end by replacing the whole playlist
 * and playing one entry. Jump to Time seeks, and the Tag window only shows text.
 */
#include "app/shell_dialogs.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "settings/settings.h"

namespace tl {

namespace {

// One "%d" as the C scanner reads it: blanks, an optional sign, digits.
// Values beyond the range saturate instead of overflowing.
bool ReadInt(const char*& p, long long& out) {
    // Works on a copy so that p moves only when digits were read; strtoll leaves end at s when
    // there are none.
    const char* s = p;
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s) return false;
    p = end;
    out = v;
    return true;
}

bool ReadColon(const char*& p) {
    // Blanks are not allowed before the colon, though ReadInt skips them after it: "1 :2" fails
    // this form, while "1: 2" passes.
    if (*p != ':') return false;
    ++p;
    return true;
}

// Cuts UTF-8 text to at most `max` characters (code points).
std::string CutChars(const std::string& text, size_t max) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them, so a cut only ever
        // falls before a lead byte. Example: "héllo" with max 2 keeps "hé", which is three bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == max) return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

void ReplacePlaylistAndPlay(std::vector<std::string> entries, int index) {
    Playlist& list = ThePlaylist();
    list.entries = std::move(entries);
    // The old index refers to the replaced list, so it is cleared before anything plays.
    list.currentIndex = -1;
    // An empty list stays empty, and nothing plays.
    if (list.Count() > 0) PlayIndex(index, true);
}

}  // namespace

double ParseJumpTime(const std::string& full) {
    const std::string text = CutChars(full, kJumpTextMax);
    long long a = 0, b = 0, c = 0;
    double result = -1;
    const char* p = text.c_str();
    // Tries the longest form first: "1:02:03" gives 3723, "2:03" gives 123 and "90.5" gives 90.5.
    // Text after a matched form is ignored. When h:m:s fails, p is reset for m:s, so "1:2:x" gives
    // 62.
    if (ReadInt(p, a) && ReadColon(p) && ReadInt(p, b) && ReadColon(p) && ReadInt(p, c)) {
        result = 3600.0 * double(a) + 60.0 * double(b) + double(c);
    } else if (p = text.c_str(); ReadInt(p, a) && ReadColon(p) && ReadInt(p, b)) {
        result = 60.0 * double(a) + double(b);
    } else {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Text with no leading number leaves result at -1.
        if (end != text.c_str()) result = v;
    }
    // "inf", "nan" and huge values are no position.
    return std::isfinite(result) ? result : -1;
}

bool StartsWithHttpScheme(const std::string& text) {
    auto starts = [&](const char* scheme) {
        size_t i = 0;
        for (; scheme[i] != '\0'; ++i) {
            // Text shorter than the scheme cannot match.
            if (i >= text.size()) return false;
            if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

const std::vector<FileFilter>& OpenFileFilters() {
    static const std::vector<FileFilter> filters = {
        {"All Supported",
         "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;"
         "*.opus;*.aiff;*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;"
         "*.s3m;*.xm;*.it;*.mtm;*.umx;*.m3u;*.m3u8;*.pls"},
        {"Audio Files",
         "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;"
         "*.aiff;*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;"
         "*.xm;*.it;*.mtm;*.umx"},
        {"Video Files", "*.wmv;*.mp4"},
        {"Playlists", "*.m3u;*.m3u8;*.pls"},
        {"All Files (*.*)", "*.*"},
    };
    return filters;
}

OpenedFiles BuildOpenedFiles(const std::vector<std::string>& paths, bool loadFolder) {
    OpenedFiles out;
    // A single non-playlist path with folder loading on takes its whole folder, and the index
    // LoadFolderOfFile returns becomes the entry to play.
    if (paths.size() == 1 && !IsPlaylistFile(paths[0]) && loadFolder) {
        out.index = LoadFolderOfFile(paths[0], out.entries);
        return out;
    }
    // Otherwise each path is appended in dialog order, and the index stays 0.
    for (const std::string& path : paths) AppendOpenedPath(out.entries, path);
    return out;
}

SaveTarget SaveTargetFor(const std::string& chosen, const std::string& defaultExt) {
    SaveTarget target{chosen, false};
    // The name starts after the last '/', so a dot in a folder name does not count as an
    // extension.
    const size_t nameStart = chosen.find_last_of('/') == std::string::npos ? 0 : chosen.find_last_of('/') + 1;
    // Nothing is added when there is no default extension, the choice is empty, or the name
    // already has a dot: "song.mp3" stays as it is, and "mix" with "m3u" becomes "mix.m3u".
    if (defaultExt.empty() || chosen.empty() || chosen.find('.', nameStart) != std::string::npos) return target;
    target.path = chosen + "." + defaultExt;
    struct stat st;
    target.askReplace = ::stat(target.path.c_str(), &st) == 0;
    return target;
}

std::string ReplaceQuestion(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) + " already exists.\nDo you want to replace it?";
}

std::string CaseFreePatterns(const std::string& patterns) {
    std::string out;
    for (const char c : patterns) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters are bracketed, so the bytes of UTF-8 text pass through unchanged.
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void JumpToTimeCommand() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    TextDialogRequest request;
    request.dialogId = kJumpToTimeDialogId;
    request.caption = "Jump to Time";
    request.label = "&Time:";
    // The field opens showing the current position.
    request.text = TimeText(CurrentPosition());
    request.maxLength = static_cast<int>(kJumpTextMax);
    const std::optional<std::string> answer = host->TextDialog(request);
    if (!answer) return;
    const double seconds = ParseJumpTime(*answer);
    // A negative result means the text was no valid time, so no seek happens.
    if (seconds >= 0) SeekTo(seconds);
}

void OpenFileCommand() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    FileDialogRequest request;
    request.title = "Open";
    request.filters = OpenFileFilters();
    // Index 0 selects "All Supported".
    request.filterIndex = 0;
    request.multiSelect = true;
    const std::vector<std::string> paths = host->OpenFileDialog(request);
    if (paths.empty()) return;
    OpenedFiles opened = BuildOpenedFiles(paths, TheSettings().loadFolder);
    ReplacePlaylistAndPlay(std::move(opened.entries), opened.index);
}

void OpenUrlCommand() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    TextDialogRequest request;
    request.dialogId = kOpenUrlDialogId;
    request.caption = "Open URL";
    request.label = "&URL:";
    const std::string clip = host->ClipboardText();
    // The clipboard fills the field only when it starts with an http or https scheme, cut to the
    // URL limit.
    if (StartsWithHttpScheme(clip)) request.text = CutChars(clip, kUrlTextMax);
    request.maxLength = static_cast<int>(kUrlTextMax);
    const std::optional<std::string> answer = host->TextDialog(request);
    if (!answer) return;
    // The answer is cut again and trimmed. A blank answer leaves the playlist as it was.
    const std::string url = Trim(CutChars(*answer, kUrlTextMax));
    if (url.empty()) return;
    ReplacePlaylistAndPlay({url}, 0);
}

void ShowTagCommand(int id) {
    WindowHost* host = Host();
    if (host == nullptr) return;
    TextDialogRequest request;
    request.dialogId = kTagDialogId;
    request.caption = TagWindowCaption(id);
    // An id with no caption opens no window.
    if (request.caption.empty()) return;
    request.label = request.caption + ":";
    request.text = TagWindowValue(id);
    request.readOnly = true;
    request.multiLine = true;
    host->TextDialog(request);
}

}  // namespace tl
