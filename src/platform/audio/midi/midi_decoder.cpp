// MIDI files through FluidSynth. Events are parsed here and sent to the
// synthesizer at their exact frame, so rendering and seeking are sample
// exact and repeatable; a seek resets the synthesizer and replays the
// controller and program state up to the target without notes.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fluidsynth.h>

#include "platform/audio/decode/formats.h"
#include "platform/audio/midi/midi_fonts.h"
#include "platform/audio/midi/midi_smf.h"

namespace tl::audio {
namespace {

// Plays a parsed Standard MIDI File through a FluidSynth synthesizer as a Decoder. The constructor
// turns each event time into an output frame once. Init then creates the settings and the synth
// and loads the fonts, and it must succeed before Read. Read renders in slices that end at the
// next event's frame, so every event takes effect on its exact frame. SeekFrame resets the synth
// and replays the non-note state. lock_ serializes rendering, seeking, font changes and the voice
// attribute across threads. OpenMidiFile reads and parses the file, then builds and initialises
// the decoder.
constexpr int kMidiChannels = 2;
// Used when the caller passes a rate of 0.
constexpr DWORD kDefaultMidiRate = 44100;

inline void FreeSettings(fluid_settings_t* s) noexcept { delete_fluid_settings(s); }
inline void FreeSynth(fluid_synth_t* s) noexcept { delete_fluid_synth(s); }
using SettingsPtr = std::unique_ptr<fluid_settings_t, decltype([](fluid_settings_t* s) { FreeSettings(s); })>;
using SynthPtr = std::unique_ptr<fluid_synth_t, decltype([](fluid_synth_t* s) { FreeSynth(s); })>;

// Discards every message; OpenMidiFile installs it for all log levels, so FluidSynth prints
// nothing.
void QuietFluidLog(int, const char*, void*) {}

class MidiDecoder : public Decoder {
public:
    MidiDecoder(MidiSong song, DWORD flags, DWORD freq) : song_(std::move(song)), flags_(flags) {
        info_.freq = int(freq ? freq : kDefaultMidiRate);
        info_.chans = kMidiChannels;
        info_.ctype = BASS_CTYPE_STREAM_MIDI;
        // For example, a 2.5 s song at 44100 Hz gives 110250 frames.
        info_.lengthFrames = std::llround(song_.lengthSeconds * info_.freq);
        eventFrames_.reserve(song_.events.size());
        // eventFrames_ runs index for index with song_.events, and nextEvent_ indexes both; an
        // event at 1.5 s lands on frame 66150 at 44100 Hz.
        for (const auto& e : song_.events) eventFrames_.push_back(std::llround(e.seconds * info_.freq));
        // The voice count comes from the current MIDI setting, held to 1..1000.
        voices_ = int(std::clamp<DWORD>(CurrentMidiVoices(), 1, 1000));
    }

    bool Init(const std::vector<std::string>& fonts) {
        settings_.reset(new_fluid_settings());
        if (!settings_) return false;
        fluid_settings_setnum(settings_.get(), "synth.sample-rate", info_.freq);
        fluid_settings_setint(settings_.get(), "synth.polyphony", voices_);
        // The synth's internal locking is off; after Init, every call on the synth is made under
        // lock_.
        fluid_settings_setint(settings_.get(), "synth.threadsafe-api", 0);
        synth_.reset(new_fluid_synth(settings_.get()));
        if (!synth_) return false;
        // Channel -1 applies the interpolation to all channels.
        if (flags_ & BASS_MIDI_SINCINTER) fluid_synth_set_interp_method(synth_.get(), -1, FLUID_INTERP_HIGHEST);
        LoadFonts(fonts);
        return true;
    }

    const DecoderInfo& Info() const override { return info_; }

    // Each slice stops at the earliest of the request, the song end, the next event frame and 4096
    // frames. For example, at position 1000 with an event at 1200 and 4096 frames wanted, 200
    // frames are rendered, then the event is sent and rendering continues.
    long Read(float* out, long frames, ReadStatus& status) override {
        std::lock_guard<std::mutex> g(lock_);
        status = ReadStatus::Ok;
        long got = 0;
        while (got < frames) {
            if (position_ >= info_.lengthFrames) {
                status = ReadStatus::End;
                break;
            }
            SendDueEvents();
            int64_t until = std::min<int64_t>(info_.lengthFrames, position_ + (frames - got));
            if (nextEvent_ < eventFrames_.size()) until = std::min(until, eventFrames_[nextEvent_]);
            int n = int(std::min<int64_t>(until - position_, 4096));
            if (n <= 0) continue;  // events due at this frame were just sent
            float* dst = out + size_t(got) * kMidiChannels;
            // Interleaved stereo: left goes to offset 0 and right to offset 1 of the same buffer,
            // each with a stride of 2.
            if (fluid_synth_write_float(synth_.get(), n, dst, 0, 2, dst, 1, 2) != FLUID_OK) {
                status = ReadStatus::Error;
                break;
            }
            position_ += n;
            got += n;
        }
        return got;
    }

    bool SeekFrame(int64_t frame) override {
        std::lock_guard<std::mutex> g(lock_);
        // The exact song length is accepted; the next Read then reports End at once.
        if (frame < 0 || frame > info_.lengthFrames) {
            SetError(BASS_ERROR_POSITION);
            return false;
        }
        // Silences all voices and restores defaults, so nothing sounding at the old position
        // carries over.
        fluid_synth_system_reset(synth_.get());
        nextEvent_ = 0;
        // Replay everything but notes before the target, so programs,
        // controllers and pitch bends are right.
        while (nextEvent_ < eventFrames_.size() && eventFrames_[nextEvent_] < frame) {
            // Events at exactly the target frame are not replayed here; the next Read sends them,
            // notes included, through SendDueEvents.
            const MidiEvent& e = song_.events[nextEvent_++];
            const uint8_t kind = e.status & 0xF0;
            // Key pressure (0xA0) is skipped as well as note on and off.
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(e);
        }
        position_ = frame;
        return true;
    }

    const char* GetTags(DWORD) override { return nullptr; }

    bool SetFonts(const BASS_MIDI_FONT* fonts, DWORD count) override {
        // Paths are resolved before lock_ is taken, so the font table's lock is never held
        // together with it here.
        std::vector<std::string> paths = FontPaths(fonts, count);
        std::lock_guard<std::mutex> g(lock_);
        LoadFonts(paths);
        return true;
    }

    bool SetAttribute(DWORD attrib, float value) override {
        // Only the voice count is handled here; anything else returns false.
        if (attrib != BASS_ATTRIB_MIDI_VOICES) return false;
        std::lock_guard<std::mutex> g(lock_);
        voices_ = std::clamp(int(value), 1, 1000);
        fluid_synth_set_polyphony(synth_.get(), voices_);
        return true;
    }

    bool GetAttribute(DWORD attrib, float& value) const override {
        if (attrib != BASS_ATTRIB_MIDI_VOICES) return false;
        std::lock_guard<std::mutex> g(lock_);
        value = float(voices_);
        return true;
    }

private:
    // Unloads every loaded font, resetting presets, before the new list goes in; a path that fails
    // to load is just missing from the result.
    void LoadFonts(const std::vector<std::string>& paths) {
        while (fluid_synth_sfcount(synth_.get()) > 0) {
            fluid_sfont_t* sf = fluid_synth_get_sfont(synth_.get(), 0);
            fluid_synth_sfunload(synth_.get(), fluid_sfont_get_id(sf), 1);
        }
        // Fonts listed first take precedence: FluidSynth searches the most
        // recently loaded first, so load in reverse.
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) fluid_synth_sfload(synth_.get(), it->c_str(), 1);
    }

    void SendDueEvents() {
        // Uses <=, so events due at the current frame reach the synth before that frame is
        // rendered.
        while (nextEvent_ < eventFrames_.size() && eventFrames_[nextEvent_] <= position_) {
            Send(song_.events[nextEvent_++]);
        }
    }

    void Send(const MidiEvent& e) {
        fluid_synth_t* s = synth_.get();
        const int ch = e.status & 0x0F;
        switch (e.status & 0xF0) {
        case 0x80: fluid_synth_noteoff(s, ch, e.data1); break;
        case 0x90:
            // A note-on with velocity 0 is treated as a note-off.
            if (e.data2) {
                fluid_synth_noteon(s, ch, e.data1, e.data2);
            } else {
                fluid_synth_noteoff(s, ch, e.data1);
            }
            break;
        case 0xA0: fluid_synth_key_pressure(s, ch, e.data1, e.data2); break;
        case 0xB0: fluid_synth_cc(s, ch, e.data1, e.data2); break;
        case 0xC0: fluid_synth_program_change(s, ch, e.data1); break;
        case 0xD0: fluid_synth_channel_pressure(s, ch, e.data1); break;
        // The two 7-bit bytes form a 14-bit value: data1 0, data2 0x40 gives 8192, the centre.
        case 0xE0: fluid_synth_pitch_bend(s, ch, e.data1 | (e.data2 << 7)); break;
        case 0xF0:
            // The body excludes the leading 0xF0, and the parser also removes a trailing 0xF7.
            fluid_synth_sysex(s, e.sysex.data(), int(e.sysex.size()), nullptr, nullptr, nullptr, 0);
            break;
        default: break;
        }
    }

    MidiSong song_;
    DWORD flags_;
    DecoderInfo info_;
    std::vector<int64_t> eventFrames_;
    mutable std::mutex lock_;  // guards the synthesizer and the position (SetFonts comes from the GUI thread)
    SettingsPtr settings_;
    SynthPtr synth_;
    // The constructor always replaces this value.
    int voices_ = 128;
    size_t nextEvent_ = 0;
    int64_t position_ = 0;
};

}  // namespace

// Errors: FILEOPEN when the file can't be read, FILEFORM when parsing fails, MEM when the synth
// can't be built. The fonts are the defaults at open time, so later default changes leave this
// stream alone.
std::unique_ptr<Decoder> OpenMidiFile(const std::string& path, DWORD flags, DWORD freq, int& error) {
    static std::once_flag quiet;
    // The log handlers are installed once per process, before the first synth is created.
    std::call_once(quiet, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, QuietFluidLog, nullptr);
    });
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    MidiSong song;
    if (!ParseMidiFile(data, song)) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    auto decoder = std::make_unique<MidiDecoder>(std::move(song), flags, freq);
    if (!decoder->Init(DefaultFontPaths())) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }
    return decoder;
}

}  // namespace tl::audio
