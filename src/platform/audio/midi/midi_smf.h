#pragma once
// Standard MIDI File parsing: every channel and SysEx event of every track,
// merged in time order with its time in seconds from the tempo map.

#include <cstdint>
#include <string>
#include <vector>

namespace tl::audio {

struct MidiEvent {
    double seconds = 0.0;
    uint8_t status = 0;  // 0x80..0xEF channel message, 0xF0 SysEx
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    std::string sysex;   // SysEx body without the leading 0xF0
};

struct MidiSong {
    std::vector<MidiEvent> events;  // sorted by time
    double lengthSeconds = 0.0;     // time of the last event (end of track included)
};

// Parses `data`; false for anything that is not a well-formed SMF (or an
// RMID-wrapped one). Bounded: never reads past the buffer.
bool ParseMidiFile(const std::string& data, MidiSong& song);

}  // namespace tl::audio
