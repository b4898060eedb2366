#pragma once
// Which reader opens a file, and whether its format family is enabled.

#include <memory>
#include <string>

#include "platform/audio/decode/decoder.h"
#include "platform/audio/decode/ffmpeg_handles.h"
#include "platform/audio/decode/plugins.h"

namespace tl::audio {

// The family and content type of an opened FFmpeg input's audio stream.
// `core` is true for what the core opens without add-ons.
struct FormatClass {
    bool known = false;
    bool core = false;
    FormatFamily family = FormatFamily::Count;
    DWORD ctype = BASS_CTYPE_STREAM;
};
FormatClass ClassifyInput(const AVFormatContext* input, const AVCodecParameters* audio);
// True when the class may be opened now (core, or its add-on is loaded).
bool ClassAllowed(const FormatClass& cls);

bool HasModuleExtension(const std::string& path);
bool HasMidiExtension(const std::string& path);
bool LooksLikeMidi(const std::string& path);

// The FFmpeg file reader (formats_file.cpp). Sets `error` on failure.
std::unique_ptr<Decoder> OpenFfmpegFile(const std::string& path, DWORD flags, int& error);
// The libopenmpt reader (module_decoder.cpp).
std::unique_ptr<Decoder> OpenModuleFile(const std::string& path, DWORD flags, int& error);
// The FluidSynth reader (midi_decoder.cpp).
std::unique_ptr<Decoder> OpenMidiFile(const std::string& path, DWORD flags, DWORD freq, int& error);

}  // namespace tl::audio
