#pragma once
// The seam between the channel machinery (channel.cpp, output, update
// thread) and the format readers (FFmpeg files, libopenmpt modules,
// FluidSynth MIDI, network streams).
//
// A Decoder produces interleaved 32-bit float frames at its own rate and
// channel count. It is created on the GUI thread, then read and sought only
// by the thread that owns its channel (the update thread for a playing
// channel, the caller of BASS_ChannelGetData for a decode channel); the
// channel serialises those calls, so a Decoder needs no lock of its own for
// them. Tags may be asked for from the GUI thread at any time: a decoder
// whose tags change while it plays (network metadata) guards them itself.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/bass.h"

namespace tl::audio {

struct DecoderInfo {
    int freq = 44100;
    int chans = 2;
    DWORD ctype = BASS_CTYPE_STREAM;
    int origres = 0;             // bits of the original samples, 0 when unknown
    int64_t lengthFrames = -1;   // -1 when unknown (live streams)
    bool seekable = true;
    bool live = false;           // a network stream without a length
};

enum class ReadStatus { Ok, End, Stalled, Error };

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const DecoderInfo& Info() const = 0;

    // Fills up to `frames` interleaved frames. Never blocks on I/O: a network
    // decoder that has nothing buffered returns 0 with Stalled. Returns the
    // number of frames written; `status` says why fewer came.
    virtual long Read(float* out, long frames, ReadStatus& status) = 0;

    // Moves so that the next Read starts exactly at `frame` (sample exact,
    // decoding forward from a pre-roll where the format needs it).
    virtual bool SeekFrame(int64_t frame) = 0;

    // A tag block in the layout BASS_ChannelGetTags returns, or null.
    // The pointer stays valid until the next GetTags call of the same kind or
    // the decoder's destruction.
    virtual const char* GetTags(DWORD tagKind) = 0;

    // Bitrate in kbps (0 when unknown) and whether it varies.
    virtual float Bitrate() const { return 0.0f; }
    virtual bool IsVbr() const { return false; }

    // Incremented each time the stream's title metadata (BASS_TAG_META)
    // changes. Read from the update thread; the channel fires BASS_SYNC_META
    // when the change is heard.
    virtual uint64_t MetaGeneration() const { return 0; }

    // For MIDI decoders: soundfonts and voices. Others ignore these.
    virtual bool SetFonts(const BASS_MIDI_FONT* fonts, DWORD count) { return false; }
    virtual bool SetAttribute(DWORD attrib, float value) { return false; }
    virtual bool GetAttribute(DWORD attrib, float& value) const { return false; }
};

// Implemented by the format readers. Each sets the thread's BASS error
// (SetError) and returns null on failure. `flags` are the caller's BASS flags.
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path, DWORD flags);
std::unique_ptr<Decoder> OpenUrlDecoder(const std::string& url, DWORD flags, bool aacOnly);
std::unique_ptr<Decoder> OpenMidiDecoder(const std::string& path, DWORD flags, DWORD freq);

// Error reporting shared by every part of the layer (per thread).
void SetError(int code);

// Current network and MIDI configuration (BASS_SetConfig values), read by
// the format readers when they open a stream. Thread-safe.
struct NetConfig {
    DWORD timeoutMs = 5000;     // BASS_CONFIG_NET_TIMEOUT
    DWORD bufferMs = 5000;      // BASS_CONFIG_NET_BUFFER
    DWORD prebufPercent = 75;   // BASS_CONFIG_NET_PREBUF
    std::string agent;          // BASS_CONFIG_NET_AGENT
};
NetConfig CurrentNetConfig();
DWORD CurrentMidiVoices();

}  // namespace tl::audio
