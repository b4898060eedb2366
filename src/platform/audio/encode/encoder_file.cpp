// The encoders' output file and the parsing of their option words.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
    // Only regular files: a device or pipe in its place is refused, so a
    // failed start never removes anything but the file it made.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = EEXIST;
        return nullptr;
    }
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link, and O_TRUNC
    // empties an existing regular file. The descriptor is read-write because the sinks' I/O also
    // reads, seeks and rewrites headers through it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops until every byte is written: a short write resumes after the bytes already written, EINTR
// retries, and a zero-byte write is recorded as ENOSPC. Only the first failure's errno is kept.
bool OutputFile::Write(const void* data, size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetError(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Same loop as Write, but positioned with pwrite, so the descriptor's own offset is left where it
// was. For example, LAME's tag frame goes to offset 0 while appending continues at the end.
bool OutputFile::WriteAt(off_t offset, const void* data, size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetError(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        offset += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    // With fd_ at -1 the destructor does not close the descriptor a second time. The path is
    // unlinked even though the descriptor is already gone.
    fd_ = -1;
    ::unlink(path_.c_str());
}

// ---------------------------------------------------------------- options

namespace {

// Splits on whitespace. Null text gives no words, so each parser returns its defaults.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    if (text == nullptr) return words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Accepts only a whole decimal number within [low, high]. For example, "192" passes, while "192k"
// fails because strtol stops at 'k'. A value beyond long's range fails through errno. `out` is
// written only on success.
bool ToInt(const std::string& s, int low, int high, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool ToFloat(const std::string& s, float low, float high, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // The negated range test also rejects NaN, for which both comparisons are false; "inf" fails
    // as out of range.
    if (*end != '\0' || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

// The value word after words[i], when there is one.
bool Next(const std::vector<std::string>& words, size_t& i, std::string& value) {
    // Moves `i` onto the value word, so the caller's loop increment then steps past it. At the
    // last word it fails and leaves `i` unchanged.
    if (i + 1 >= words.size()) return false;
    value = words[++i];
    return true;
}

}  // namespace

// Words are applied left to right, and later ones override earlier ones. "-V 2 -b 192" ends as CBR
// at 192 kbps, while "-b 192 -V 2" ends as VBR quality 2. The result reaches `out` only if every
// word parses, so a failure leaves `out` untouched.
bool ParseMp3Options(const char* text, Mp3Options& out) {
    const std::vector<std::string> words = Words(text);
    Mp3Options o;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        std::string v;
        if (w == "--preset") {
            if (!Next(words, i, v)) return false;
            // These two presets take the bitrate as a further word, as in "--preset cbr 192".
            if (v == "cbr" || v == "abr") {
                std::string n;
                if (!Next(words, i, n) || !ToInt(n, 8, 320, o.kbps)) return false;
                o.mode = v == "cbr" ? Mp3Options::Mode::Cbr : Mp3Options::Mode::Abr;
            } else if (v == "standard" || v == "extreme" || v == "medium") {
                o.mode = Mp3Options::Mode::Vbr;
                o.vbrQuality = v == "extreme" ? 0 : v == "standard" ? 2 : 4;
            } else if (v == "insane") {
                o.mode = Mp3Options::Mode::Cbr;
                o.kbps = 320;
            } else if (ToInt(v, 8, 320, o.kbps)) {
                o.mode = Mp3Options::Mode::Abr;  // "--preset N" is an average bitrate
            } else {
                return false;
            }
        } else if (w == "-b") {
            if (!Next(words, i, v) || !ToInt(v, 8, 320, o.kbps)) return false;
            // A bitrate after a VBR setting switches to CBR; after ABR it only changes the
            // average.
            if (o.mode == Mp3Options::Mode::Vbr) o.mode = Mp3Options::Mode::Cbr;
        } else if (w == "--cbr") {
            o.mode = Mp3Options::Mode::Cbr;
        } else if (w == "--abr") {
            if (!Next(words, i, v) || !ToInt(v, 8, 320, o.kbps)) return false;
            o.mode = Mp3Options::Mode::Abr;
        } else if (w == "-V") {
            if (!Next(words, i, v) || !ToInt(v, 0, 9, o.vbrQuality)) return false;
            o.mode = Mp3Options::Mode::Vbr;
        } else if (w == "-q") {
            if (!Next(words, i, v) || !ToInt(v, 0, 9, o.quality)) return false;
        } else if (w == "-m") {
            if (!Next(words, i, v) || v.size() != 1 || std::string("sjm").find(v[0]) == std::string::npos)
                return false;
            o.channelMode = v[0];
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

bool ParseVorbisOptions(const char* text, VorbisOptions& out) {
    const std::vector<std::string> words = Words(text);
    VorbisOptions o;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        std::string v;
        // Each switch has a long and a short form, and a repeated switch keeps its last value.
        // Bitrates are kbps from 8 to 500; quality is a float from -1 to 10.
        if (w == "--bitrate" || w == "-b") {
            if (!Next(words, i, v) || !ToInt(v, 8, 500, o.nominalKbps)) return false;
        } else if (w == "--min-bitrate" || w == "-m") {
            if (!Next(words, i, v) || !ToInt(v, 8, 500, o.minKbps)) return false;
        } else if (w == "--max-bitrate" || w == "-M") {
            if (!Next(words, i, v) || !ToInt(v, 8, 500, o.maxKbps)) return false;
        } else if (w == "--quality" || w == "-q") {
            if (!Next(words, i, v) || !ToFloat(v, -1.0f, 10.0f, o.quality)) return false;
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

bool ParseFlacOptions(const char* text, FlacOptions& out) {
    FlacOptions o;
    for (const std::string& w : Words(text)) {
        // "-0" to "-8" set the level directly. "--compression-level-N" reads N from character 20,
        // the length of the prefix. Anything else, "-9" included, fails.
        if (w.size() == 2 && w[0] == '-' && w[1] >= '0' && w[1] <= '8') {
            o.level = w[1] - '0';
        } else if (w.rfind("--compression-level-", 0) == 0) {
            if (!ToInt(w.substr(20), 0, 8, o.level)) return false;
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

}  // namespace tl::audio
