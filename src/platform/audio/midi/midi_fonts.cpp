/*
 * Keeps a process-wide table that maps SoundFont handles to paths, plus the default font list, all
 * behind one mutex. BASS_MIDI_FontInit checks that a path has a SoundFont 2 header and hands out a
 * new handle. FontFree removes a handle and any default entry that uses it. StreamSetFonts either
 * replaces the defaults (stream 0) or passes the resolved paths to a stream's decoder. Decoders
 * turn handles back into paths through FontPaths and DefaultFontPaths.
 */
#include "platform/audio/midi/midi_fonts.h"

#include <fstream>
#include <map>
#include <mutex>

#include <unistd.h>

#include "platform/audio/mix/channel.h"
#include "platform/audio/decode/decoder.h"
#include "platform/audio/mix/registry.h"
#include "platform/paths/paths.h"

namespace tl::audio {
namespace {

struct FontTable {
    std::mutex lock;  // guards everything below
    std::map<HSOUNDFONT, std::string> fonts;
    std::vector<BASS_MIDI_FONT> defaults;
    // Handles are pre-incremented from here, so the first is 0x5001; a freed handle is never
    // reissued.
    HSOUNDFONT next = 0x5000;
};

FontTable& Fonts() {
    static FontTable table;
    return table;
}

const char* const kSystemFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

// "RIFF....sfbk": a SoundFont 2 file.
bool IsSoundFont(const std::string& path, int& error) {
    if (!paths::IsRegularFile(path)) {  // a FIFO or device would block the read
        error = BASS_ERROR_FILEOPEN;
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = BASS_ERROR_FILEOPEN;
        return false;
    }
    char head[12] = {};
    f.read(head, sizeof head);
    // A file shorter than 12 bytes counts as a bad format, not an open failure.
    if (f.gcount() != 12 || std::string(head, 4) != "RIFF" || std::string(head + 8, 4) != "sfbk") {
        error = BASS_ERROR_FILEFORM;
        return false;
    }
    return true;
}

}  // namespace

std::string FontPath(HSOUNDFONT font) {
    FontTable& t = Fonts();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.fonts.find(font);
    return it == t.fonts.end() ? std::string() : it->second;
}

std::vector<std::string> FontPaths(const BASS_MIDI_FONT* fonts, DWORD count) {
    std::vector<std::string> paths;
    // A null array yields an empty list whatever the count.
    for (DWORD i = 0; fonts && i < count; ++i) {
        std::string p = FontPath(fonts[i].font);
        if (!p.empty()) paths.push_back(std::move(p));
    }
    return paths;
}

std::vector<std::string> DefaultFontPaths() {
    std::vector<BASS_MIDI_FONT> defaults;
    {
        // The defaults are copied under the lock and resolved after it is released, because
        // FontPath takes the same non-recursive mutex for each lookup.
        FontTable& t = Fonts();
        std::lock_guard<std::mutex> g(t.lock);
        defaults = t.defaults;
    }
    std::vector<std::string> paths = FontPaths(defaults.data(), DWORD(defaults.size()));
    if (!paths.empty()) return paths;
    // Only the first readable system font is used, in list order.
    for (const char* p : kSystemFonts) {
        if (access(p, R_OK) == 0) return {p};
    }
    return {};
}

}  // namespace tl::audio

using namespace tl::audio;

HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags) {
    const char* path = static_cast<const char*>(file);
    int error = BASS_OK;
    if (!path || !*path) {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    if (!IsSoundFont(path, error)) {
        SetError(error);
        return 0;
    }
    FontTable& t = Fonts();
    std::lock_guard<std::mutex> g(t.lock);
    HSOUNDFONT handle = ++t.next;
    t.fonts[handle] = path;
    SetError(BASS_OK);
    return handle;
}

BOOL BASS_MIDI_FontFree(HSOUNDFONT handle) {
    FontTable& t = Fonts();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.fonts.erase(handle) == 0) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    // Streams that loaded it keep their copy; the defaults forget it.
    std::erase_if(t.defaults, [&](const BASS_MIDI_FONT& f) { return f.font == handle; });
    SetError(BASS_OK);
    return TRUE;
}

BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const BASS_MIDI_FONT* fonts, DWORD count) {
    if (count > 0 && !fonts) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    // Every handle is checked before anything changes, so one bad handle leaves the defaults and
    // the stream untouched.
    for (DWORD i = 0; i < count; ++i) {
        if (FontPath(fonts[i].font).empty()) {
            SetError(BASS_ERROR_HANDLE);
            return FALSE;
        }
    }
    if (handle == 0) {
        FontTable& t = Fonts();
        std::lock_guard<std::mutex> g(t.lock);
        // Only streams opened later pick these up; open streams keep their fonts.
        t.defaults.assign(fonts, fonts + count);
        SetError(BASS_OK);
        return TRUE;
    }
    std::shared_ptr<Channel> channel = FindChannel(handle);
    if (!channel) return FALSE;  // FindChannel set BASS_ERROR_HANDLE
    Decoder* decoder = channel->Source().GetDecoder();
    // A channel with no decoder, or one whose decoder declines fonts, fails with ILLTYPE.
    if (!decoder || !decoder->SetFonts(fonts, count)) {
        SetError(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    SetError(BASS_OK);
    return TRUE;
}
