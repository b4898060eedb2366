#pragma once
// SoundFonts known to the layer (BASS_MIDI_FontInit) and the default list
// new MIDI streams start with (BASS_MIDI_StreamSetFonts on stream 0).
// Thread-safe.

#include <string>
#include <vector>

#include "platform/audio/bass.h"

namespace tl::audio {

// Path of a font handle, "" when the handle is unknown.
std::string FontPath(HSOUNDFONT font);
// Paths of the default fonts; when none were set, the first system
// General MIDI font found (/usr/share/sounds/sf2/default-GM.sf2, then
// TimGM6mb.sf2), or nothing.
std::vector<std::string> DefaultFontPaths();
// Paths for an explicit list (unknown handles are skipped).
std::vector<std::string> FontPaths(const BASS_MIDI_FONT* fonts, DWORD count);

}  // namespace tl::audio
