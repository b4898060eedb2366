#pragma once
// The desktop output: one playback stream at the sound server (libpulse,
// which PipeWire's pulse server answers too), and the server's sinks as
// the device list, kept current from the server's sink events.
//
// Threads: one libpulse thread ("pulse") runs the server connection and the
// stream's write callback, which only pulls from the mixer (Mixer::Render
// rules: no allocation, no lock of ours, no I/O). Every other function
// runs on the calling thread and takes the libpulse lock briefly.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/output/output_device.h"

namespace tl::audio {

struct PulseSink {
    std::string name;         // the server's sink name (opens it)
    std::string description;  // friendly name shown to the user
};

// True when a sound server answers (connects once; tried again after a
// failure when asked later).
bool PulseAvailable();
// The sinks the server reported last, in the order they first appeared.
std::vector<PulseSink> ListPulseSinks();
// A playback stream named "Tunelark" with the music role on that sink
// (empty = the server's default, following it when it changes). Null with
// the thread's error set when the server refuses it.
std::unique_ptr<OutputDevice> OpenPulseOutput(const std::string& sink, Mixer& mixer);

// What the stream asks the server to hold (tlength): enough for the server
// to wake rarely, little enough that cork and flush make every key quick.
constexpr int kPulseHeldMs = 170;

}  // namespace tl::audio
