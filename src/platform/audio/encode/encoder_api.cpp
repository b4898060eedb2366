// The BASS_Encode_* operations and the encoder registry.

#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/audio/bassenc.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/encode/encoder.h"
#include "platform/audio/encode/encoder_sink.h"
#include "platform/audio/mix/registry.h"

namespace tl::audio {

namespace {

// Maps each live encoder handle to its encoder. An encoder stays here from the moment StartEncoder
// registers it until BASS_Encode_Stop, StopAllEncoders or ForgetEncoder takes it out.
struct EncoderRegistry {
    std::mutex mutex;  // guards the map; never held while an encoder works
    std::unordered_map<HENCODE, std::shared_ptr<Encoder>> encoders;
};

EncoderRegistry& Encoders() {
    static EncoderRegistry r;
    return r;
}

// Copies the shared_ptr while the lock is held, so the caller can keep using the encoder after
// unlocking even if another thread removes it meanwhile. An unknown handle gives null.
std::shared_ptr<Encoder> FindEncoder(HENCODE handle) {
    std::lock_guard lock(Encoders().mutex);
    auto it = Encoders().encoders.find(handle);
    return it == Encoders().encoders.end() ? nullptr : it->second;
}

// Takes the encoder `handle`, or every encoder of channel `handle`.
std::vector<std::shared_ptr<Encoder>> TakeEncoders(DWORD handle) {
    std::vector<std::shared_ptr<Encoder>> taken;
    std::lock_guard lock(Encoders().mutex);
    auto& map = Encoders().encoders;
    // An encoder handle wins: if `handle` names an encoder, only that one is taken and no channel
    // search follows.
    if (auto it = map.find(handle); it != map.end()) {
        taken.push_back(std::move(it->second));
        map.erase(it);
        return taken;
    }
    // Otherwise `handle` is read as a channel, and every encoder tapping it is removed. erase
    // returns the next iterator, so the loop advances by hand only when nothing was erased. If
    // nothing matches, the result is empty.
    for (auto it = map.begin(); it != map.end();) {
        if (it->second->Channel() == handle) {
            taken.push_back(std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Runs without the registry lock. Each encoder is first detached from its channel's taps, so the
// channel stops feeding it, and only then finished. An encoder whose channel no longer exists is
// just finished.
void EndEncoders(const std::vector<std::shared_ptr<Encoder>>& encoders) {
    for (const auto& e : encoders) {
        if (auto ch = FindChannel(e->Channel())) ch->Taps().Remove(e.get());
        e->Finish();
    }
}

using SinkFactory = std::function<std::unique_ptr<EncoderSink>(const std::string& path, int freq, int chans,
                                                               int& bassError)>;

HENCODE StartEncoder(DWORD handle, DWORD flags, const char* file, const SinkFactory& open) {
    // Refused with BASS_ERROR_BUSY when called on an encoder's writer thread.
    if (Encoder::OnWriterThread()) {
        SetError(BASS_ERROR_BUSY);
        return 0;
    }
    std::shared_ptr<Channel> ch = FindChannel(handle);
    if (!ch) return 0;
    // A null or empty path is rejected before the factory runs, so no sink or file is made.
    if (file == nullptr || *file == '\0') {
        SetError(BASS_ERROR_CREATE);
        return 0;
    }
    const ChannelFormat& format = ch->Format();
    int error = BASS_OK;
    std::unique_ptr<EncoderSink> sink = open(file, format.freq, format.chans, error);
    if (!sink) {
        // A factory that returns null without setting an error still reports BASS_ERROR_CREATE.
        SetError(error != BASS_OK ? error : BASS_ERROR_CREATE);
        return 0;
    }
    const HENCODE h = NewHandle();
    auto encoder = std::make_shared<Encoder>(h, handle, format.freq, format.chans,
                                             (flags & BASS_ENCODE_AUTOFREE) != 0, std::move(sink));
    // The encoder is started and registered before it joins the channel's taps, so by the time
    // audio reaches it, its handle can already be found.
    encoder->Start();
    {
        std::lock_guard lock(Encoders().mutex);
        Encoders().encoders[h] = encoder;
    }
    ch->Taps().Add(encoder);
    SetError(BASS_OK);
    return h;
}

}  // namespace

// Drops the registry entry only: the encoder is neither finished nor detached from its channel
// here. An unknown handle is ignored.
void ForgetEncoder(HENCODE handle) {
    std::shared_ptr<Encoder> gone;
    std::lock_guard lock(Encoders().mutex);
    auto it = Encoders().encoders.find(handle);
    if (it == Encoders().encoders.end()) return;
    gone = std::move(it->second);  // released after the lock, by the caller's copy
    Encoders().encoders.erase(it);
}

void StopAllEncoders() {
    std::vector<std::shared_ptr<Encoder>> all;
    {
        std::lock_guard lock(Encoders().mutex);
        // Moves every encoder out and empties the map under the lock, then finishes them after
        // unlocking, so Finish never runs with the registry mutex held.
        for (auto& [h, e] : Encoders().encoders) all.push_back(std::move(e));
        Encoders().encoders.clear();
    }
    EndEncoders(all);
}

}  // namespace tl::audio

using namespace tl::audio;

HENCODE BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const char* file) {
    const bool pcm16 = (flags & BASS_ENCODE_FP_16BIT) != 0;
    // The lambda captures by reference, which holds because StartEncoder calls it before
    // returning. With BASS_ENCODE_FP_16BIT the WAV holds 16-bit PCM; otherwise it holds float
    // samples.
    return StartEncoder(handle, flags, file, [&](const std::string& path, int freq, int chans, int& error) {
        return OpenWavSink(path, freq, chans, pcm16, error);
    });
}

HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char* options, DWORD flags, const char* file) {
    return StartEncoder(handle, flags, file, [&](const std::string& path, int freq, int chans, int& error) {
        Mp3Options o;
        // Options are parsed inside the factory, after the handle and path checks but before any
        // file exists. A bad option string therefore fails with BASS_ERROR_ILLPARAM and leaves
        // nothing on disk.
        if (!ParseMp3Options(options, o)) {
            error = BASS_ERROR_ILLPARAM;
            return std::unique_ptr<EncoderSink>();
        }
        return OpenMp3Sink(path, freq, chans, o, error);
    });
}

HENCODE BASS_Encode_OGG_StartFile(DWORD handle, const char* options, DWORD flags, const char* file) {
    return StartEncoder(handle, flags, file, [&](const std::string& path, int freq, int chans, int& error) {
        VorbisOptions o;
        if (!ParseVorbisOptions(options, o)) {
            error = BASS_ERROR_ILLPARAM;
            return std::unique_ptr<EncoderSink>();
        }
        return OpenVorbisSink(path, freq, chans, o, error);
    });
}

HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const char* options, DWORD flags, const char* file) {
    const bool pcm16 = (flags & BASS_ENCODE_FP_16BIT) != 0;
    return StartEncoder(handle, flags, file, [&](const std::string& path, int freq, int chans, int& error) {
        FlacOptions o;
        if (!ParseFlacOptions(options, o)) {
            error = BASS_ERROR_ILLPARAM;
            return std::unique_ptr<EncoderSink>();
        }
        return OpenFlacSink(path, freq, chans, pcm16, o, error);
    });
}

BOOL BASS_Encode_Stop(DWORD handle) {
    if (Encoder::OnWriterThread()) {
        SetError(BASS_ERROR_BUSY);
        return FALSE;
    }
    // `handle` may be one encoder or a channel. With a channel, every encoder on it is stopped,
    // and TRUE means at least one was found.
    const auto taken = TakeEncoders(handle);
    if (taken.empty()) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    EndEncoders(taken);
    SetError(BASS_OK);
    return TRUE;
}

// An unknown handle also yields BASS_ACTIVE_STOPPED; it differs from a stopped encoder only by the
// BASS_ERROR_HANDLE error.
DWORD BASS_Encode_IsActive(DWORD handle) {
    const auto e = FindEncoder(handle);
    if (!e) {
        SetError(BASS_ERROR_HANDLE);
        return BASS_ACTIVE_STOPPED;
    }
    SetError(BASS_OK);
    return e->Active() ? BASS_ACTIVE_ENCODING : BASS_ACTIVE_STOPPED;
}

BOOL BASS_Encode_SetNotify(HENCODE handle, ENCODENOTIFYPROC* proc, void* user) {
    const auto e = FindEncoder(handle);
    if (!e) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    e->SetNotify(proc, user);
    SetError(BASS_OK);
    return TRUE;
}
