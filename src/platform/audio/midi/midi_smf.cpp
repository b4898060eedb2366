/*
 * Parses a Standard MIDI File, bare or inside an RMID RIFF wrapper, into channel and SysEx events
 * with times in seconds. ParseTrack walks one MTrk chunk with a bounds-checked Reader. It collects
 * events and tempo changes tagged with tick, track and arrival order, and raises the shared
 * lastTick. ParseMidiFile checks the header, parses the tracks into one vector, sorts it by tick
 * and converts ticks to seconds by applying the tempo changes in order.
 */
#include "platform/audio/midi/midi_smf.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tl::audio {
namespace {

// order is the event's index in the shared vector at push time, so it is unique across tracks and
// breaks ties within a track in file order. Tempo entries carry only microsPerQuarter and are
// dropped after time conversion.
struct RawEvent {
    uint64_t tick;
    int track;
    size_t order;
    MidiEvent event;
    bool tempo = false;
    uint32_t microsPerQuarter = 0;
};

class Reader {
public:
    Reader(const std::string& d, size_t pos, size_t end) : d_(d), pos_(pos), end_(end) {}
    bool Byte(uint8_t& v) {
        if (pos_ >= end_) return false;
        v = uint8_t(d_[pos_++]);
        return true;
    }
    // Up to four bytes of 7 bits each, high bit meaning more follows: 0x81 0x00 gives 128. A
    // fourth byte that still has the high bit set fails.
    bool VarLen(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b)) return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Bytes(size_t n, std::string& out) {
        // Compares against the remaining length rather than computing pos_ + n, which a huge n
        // could overflow.
        if (n > end_ - pos_) return false;
        out.assign(d_, pos_, n);
        pos_ += n;
        return true;
    }
    bool AtEnd() const { return pos_ >= end_; }

private:
    const std::string& d_;
    size_t pos_, end_;
};

// BE32 and BE16 do no bounds checks; callers check the buffer size before each use.
uint32_t BE32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint8_t(d[at + 3]);
}
uint16_t BE16(const std::string& d, size_t at) { return uint16_t(uint8_t(d[at]) << 8 | uint8_t(d[at + 1])); }

bool ParseTrack(const std::string& d, size_t pos, size_t end, int track, std::vector<RawEvent>& out,
                uint64_t& lastTick) {
    Reader r(d, pos, end);
    uint64_t tick = 0;
    // Holds the last channel status for running status; meta and SysEx events leave it unchanged.
    uint8_t running = 0;
    while (!r.AtEnd()) {
        uint32_t delta;
        uint8_t status;
        if (!r.VarLen(delta) || !r.Byte(status)) return false;
        tick += delta;
        RawEvent e{tick, track, out.size(), {}};
        uint8_t first = 0;
        bool haveFirst = false;
        // A data byte where a status is expected reuses the last status: after 90 3C 40, a
        // following 3C 00 is a note-on for 0x3C with velocity 0.
        if (status < 0x80) {  // running status
            if (!running) return false;
            first = status;
            haveFirst = true;
            status = running;
        }
        if (status == 0xFF) {
            uint8_t type;
            uint32_t len;
            std::string body;
            if (!r.Byte(type) || !r.VarLen(len) || !r.Bytes(len, body)) return false;
            // The tempo is three big-endian bytes of microseconds per quarter note: 07 A1 20 is
            // 500000. Other meta events are dropped but still extend lastTick.
            if (type == 0x51 && len == 3) {
                e.tempo = true;
                e.microsPerQuarter = uint32_t(uint8_t(body[0])) << 16 | uint32_t(uint8_t(body[1])) << 8 | uint8_t(body[2]);
                if (e.microsPerQuarter == 0) return false;
                out.push_back(std::move(e));
            }
            lastTick = std::max(lastTick, tick);
            // End of track ends the chunk here; any bytes after it are ignored.
            if (type == 0x2F) return true;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t len;
            std::string body;
            if (!r.VarLen(len) || !r.Bytes(len, body)) return false;
            // 0xF7 escape packets are consumed but not kept.
            if (status == 0xF0) {
                if (!body.empty() && uint8_t(body.back()) == 0xF7) body.pop_back();
                e.event.status = 0xF0;
                e.event.sysex = std::move(body);
                out.push_back(std::move(e));
            }
            lastTick = std::max(lastTick, tick);
            continue;
        }
        if (status >= 0xF0) return false;  // system messages do not belong in a file
        running = status;
        const uint8_t kind = status & 0xF0;
        // Program change and channel pressure carry one data byte; the other channel messages
        // carry two.
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        uint8_t a = first, b = 0;
        if (!haveFirst && !r.Byte(a)) return false;
        if (dataBytes == 2 && !r.Byte(b)) return false;
        // A data byte with its high bit set rejects the file.
        if ((a | b) & 0x80) return false;
        e.event.status = status;
        e.event.data1 = a;
        e.event.data2 = b;
        out.push_back(std::move(e));
        lastTick = std::max(lastTick, tick);
    }
    return true;  // a track without end-of-track: accept what it held
}

}  // namespace

bool ParseMidiFile(const std::string& input, MidiSong& song) {
    std::string data = input;
    // RMID: a RIFF wrapper with the SMF in its "data" chunk.
    if (data.size() >= 20 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "RMID") == 0) {
        size_t at = 12;
        std::string smf;
        while (at + 8 <= data.size()) {
            uint32_t len = uint32_t(uint8_t(data[at + 4])) | uint32_t(uint8_t(data[at + 5])) << 8 |
                           uint32_t(uint8_t(data[at + 6])) << 16 | uint32_t(uint8_t(data[at + 7])) << 24;
            if (data.compare(at, 4, "data") == 0 && len <= data.size() - at - 8) {
                smf = data.substr(at + 8, len);
                break;
            }
            at += 8 + size_t(len) + (len & 1);
        }
        // Without a "data" chunk the buffer becomes empty and the header check below fails.
        data = smf;
    }
    // The header length is at least 6, and the tracks start after it, so a longer header's extra
    // bytes are skipped.
    if (data.size() < 14 || data.compare(0, 4, "MThd") != 0 || BE32(data, 4) < 6) return false;
    const uint16_t format = BE16(data, 8);
    const uint16_t tracks = BE16(data, 10);
    const uint16_t division = BE16(data, 12);
    if (format > 2 || tracks == 0 || division == 0) return false;
    double secondsPerTickFixed = 0.0;  // SMPTE timing
    if (division & 0x8000) {
        // SMPTE timing: the high byte is the negative frame rate, so 0xE7 (-25) means 25 fps. With
        // 40 ticks per frame, each tick is 1/1000 s.
        const int fps = -int8_t(division >> 8);
        const int perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0) return false;
        secondsPerTickFixed = 1.0 / (double(fps) * perFrame);
    }

    std::vector<RawEvent> raw;
    uint64_t lastTick = 0;
    size_t at = 8 + size_t(BE32(data, 4));
    int found = 0;
    // Non-MTrk chunks are skipped, reading stops after the declared track count, and fewer tracks
    // than declared is accepted if there is at least one.
    while (found < tracks && at + 8 <= data.size()) {
        const uint32_t len = BE32(data, at + 4);
        // A chunk length that runs past the buffer rejects the whole file.
        if (len > data.size() - at - 8) return false;
        if (data.compare(at, 4, "MTrk") == 0) {
            if (!ParseTrack(data, at + 8, at + 8 + len, found, raw, lastTick)) return false;
            ++found;
        }
        at += 8 + size_t(len);
    }
    if (found == 0) return false;

    // Format 2 tracks are independent songs; playing them together is the
    // usual compromise. Merge by tick, keeping track order on ties.
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.tempo != b.tempo) return a.tempo;  // tempo first at equal ticks
        return a.track != b.track ? a.track < b.track : a.order < b.order;
    });
    song.events.clear();
    double seconds = 0.0;
    uint64_t tick = 0;
    // Before any tempo event, 120 beats per minute (0.5 s per quarter) is assumed: with division
    // 480, a tick is about 1.04 ms.
    double secondsPerTick = secondsPerTickFixed ? secondsPerTickFixed : 0.5 / division;
    for (auto& e : raw) {
        // Each interval uses the tempo in force before this event. For example, 480 ticks at
        // 500000 take 0.5 s; after a change to 1000000, the next 480 ticks take 1 s.
        seconds += double(e.tick - tick) * secondsPerTick;
        tick = e.tick;
        if (e.tempo) {
            // Under SMPTE timing, tempo events have no effect.
            if (!secondsPerTickFixed) secondsPerTick = e.microsPerQuarter / 1e6 / division;
            continue;
        }
        e.event.seconds = seconds;
        song.events.push_back(std::move(e.event));
    }
    // The length runs on to lastTick, so silence before the end of a track is included.
    song.lengthSeconds = seconds + double(lastTick - tick) * secondsPerTick;
    return true;
}

}  // namespace tl::audio
