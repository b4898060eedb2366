#pragma once
// Helpers shared by the format reader tests.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/bass.h"
#include "platform/audio/decode/decoder.h"

namespace tl::test {

// Absolute path of an add-on in the build's lib/ folder.
std::string AddonPath(const std::string& file);
// Loads an add-on; 0 on failure.
HPLUGIN LoadAddon(const std::string& file);
// Loads every add-on the player ships.
void LoadAllAddons();

// Reads a decoder to its end (or `maxFrames`).
std::vector<float> DecodeAll(audio::Decoder& d, int64_t maxFrames = -1);
// Reads `frames` frames from the current position.
std::vector<float> DecodeSome(audio::Decoder& d, long frames);
float Peak(const std::vector<float>& samples);

}  // namespace tl::test
