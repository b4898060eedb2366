#pragma once
// Format add-ons. Each add-on in lib/ is a small module that names one
// format family; loading it enables that family in the format readers.
// Without add-ons the core opens MP3/MP2/MP1, WAV, AIFF, Ogg Vorbis and
// tracker modules. Thread-safe.

#include <string>

#include "platform/audio/bass.h"

namespace tl::audio {

enum class FormatFamily { Flac, Opus, Wma, WavPack, Ape, Alac, Midi, Cd, Dsd, Hls, Mix, Aac, Count };

// The family name an add-on's registration function returns ("flac", "aac").
const char* FamilyName(FormatFamily family);
bool FamilyEnabled(FormatFamily family);
// Handle of the add-on that enabled `family`, 0 when none.
HPLUGIN PluginOf(FormatFamily family);

// Symbols every add-on exports.
constexpr const char* kAddonFamilySymbol = "TunelarkAddonFamily";    // const char* (void)
constexpr const char* kAddonVersionSymbol = "TunelarkAddonVersion";  // int (void)
constexpr int kAddonVersion = 1;

}  // namespace tl::audio
