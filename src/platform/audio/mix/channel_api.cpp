// The BASS_Stream* and BASS_Channel* operations: argument checks, handle
// look-up, then the channel does the work.

#include <cmath>
#include <string>

#include "platform/audio/bass.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/channel_sources.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/fx/fx_unit.h"
#include "platform/audio/mix/registry.h"

namespace tl::audio {

namespace {

// Only these creation flags are kept in the channel's format and the rest are dropped.
// BASS_SAMPLE_FLOAT is always added at both creation sites, since channels carry float frames.
constexpr DWORD kKeptFlags = BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE | BASS_SAMPLE_LOOP | BASS_STREAM_PRESCAN |
                             BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_MIDI_SINCINTER;

// Both ranges are inclusive. For example, 48000 Hz with 6 channels passes, while 800 Hz or 9
// channels fails, and the callers then report BASS_ERROR_FORMAT.
bool FormatOk(int freq, int chans) { return freq >= 1000 && freq <= 768000 && chans >= 1 && chans <= 8; }

// Decode channels work without an initialised device; playable ones need it.
bool CanCreate(DWORD flags) {
    if ((flags & BASS_STREAM_DECODE) == 0 && CurrentMixer() == nullptr) {
        SetError(BASS_ERROR_INIT);
        return false;
    }
    // Success leaves the error untouched; each caller sets BASS_OK itself once the channel exists.
    return true;
}

// Takes ownership of the decoder. A decoder whose format is rejected is destroyed on return, and
// no handle is taken. The name becomes the filename that BASS_ChannelGetInfo reports.
HSTREAM AddDecoderChannel(std::unique_ptr<Decoder> decoder, DWORD flags, const std::string& name) {
    if (!decoder) return 0;  // the reader set the error
    const DecoderInfo& info = decoder->Info();
    if (!FormatOk(info.freq, info.chans)) {
        SetError(BASS_ERROR_FORMAT);
        return 0;
    }
    ChannelFormat format;
    format.freq = info.freq;
    format.chans = info.chans;
    format.flags = (flags & kKeptFlags) | BASS_SAMPLE_FLOAT;
    format.ctype = info.ctype;
    format.origres = info.origres;
    format.filename = name;
    // The handle is drawn only after the format check, so a rejected decoder uses no handle
    // number.
    const DWORD handle = NewHandle();
    auto ch = std::make_shared<Channel>(handle, std::move(format), std::make_unique<DecoderSource>(std::move(decoder)));
    AddChannel(ch);
    SetError(BASS_OK);
    return handle;
}

// File arguments: a UTF-8 path; memory images and sections are not offered.
const char* FileArgument(BOOL mem, const void* file, QWORD offset, QWORD length) {
    // A memory image, an offset or a length fails with NOTAVAIL before the path is looked at, so
    // only whole files opened by path get through.
    if (mem || offset != 0 || length != 0) {
        SetError(BASS_ERROR_NOTAVAIL);
        return nullptr;
    }
    // A null or empty path reports FILEOPEN, and no decoder is attempted.
    if (file == nullptr || *static_cast<const char*>(file) == '\0') {
        SetError(BASS_ERROR_FILEOPEN);
        return nullptr;
    }
    return static_cast<const char*>(file);
}

}  // namespace

}  // namespace tl::audio

using namespace tl::audio;

// The order of checks is arguments, then device, then opening. If OpenFileDecoder returns null,
// AddDecoderChannel returns 0 and keeps whatever error the opener set.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    const char* path = FileArgument(mem, file, offset, length);
    if (path == nullptr || !CanCreate(flags)) return 0;
    return AddDecoderChannel(OpenFileDecoder(path, flags), flags, path);
}

// offset, downloadProc and user are accepted but not used. The URL is stored as the channel's
// filename.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, void* downloadProc, void* user) {
    if (url == nullptr || *url == '\0') {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    if (!CanCreate(flags)) return 0;
    return AddDecoderChannel(OpenUrlDecoder(url, flags, false), flags, url);
}

// Identical to BASS_StreamCreateURL except that the third argument to OpenUrlDecoder is true.
HSTREAM BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, void* downloadProc, void* user) {
    if (url == nullptr || *url == '\0') {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    if (!CanCreate(flags)) return 0;
    return AddDecoderChannel(OpenUrlDecoder(url, flags, true), flags, url);
}

// freq goes only to OpenMidiDecoder; the channel's own rate is taken from the decoder's Info.
HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, DWORD freq) {
    const char* path = FileArgument(mem, file, offset, length);
    if (path == nullptr || !CanCreate(flags)) return 0;
    return AddDecoderChannel(OpenMidiDecoder(path, flags, freq), flags, path);
}

// proc is checked before the format, so a null proc with a bad format reports ILLPARAM. origres is
// 32 to match the float frames. The source is given the handle before the channel is built around
// it.
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    if (proc == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (!FormatOk(static_cast<int>(freq), static_cast<int>(chans))) {
        SetError(BASS_ERROR_FORMAT);
        return 0;
    }
    if (!CanCreate(flags)) return 0;
    ChannelFormat format;
    format.freq = static_cast<int>(freq);
    format.chans = static_cast<int>(chans);
    format.flags = (flags & kKeptFlags) | BASS_SAMPLE_FLOAT;
    format.ctype = BASS_CTYPE_STREAM_USER;
    format.origres = 32;
    const DWORD handle = NewHandle();
    auto source = std::make_unique<UserStreamSource>(handle, static_cast<int>(chans), proc, user);
    AddChannel(std::make_shared<Channel>(handle, std::move(format), std::move(source)));
    SetError(BASS_OK);
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) { return FreeChannel(handle) ? TRUE : FALSE; }

// Declares a local `ch` and returns `ret` for an unknown handle. It expands to two statements, so
// it belongs at function scope only, never as the body of an unbraced if.
#define TL_CHANNEL_OR(ret)              \
    auto ch = FindChannel(handle);      \
    if (!ch) return ret

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    TL_CHANNEL_OR(FALSE);
    return ch->Play(restart != FALSE);
}

BOOL BASS_ChannelPause(DWORD handle) {
    TL_CHANNEL_OR(FALSE);
    return ch->Pause();
}

BOOL BASS_ChannelStop(DWORD handle) {
    TL_CHANNEL_OR(FALSE);
    return ch->Stop();
}

// BASS_OK is set before asking the channel, since IsActive returns a state rather than success or
// failure.
DWORD BASS_ChannelIsActive(DWORD handle) {
    TL_CHANNEL_OR(BASS_ACTIVE_STOPPED);
    SetError(BASS_OK);
    return ch->IsActive();
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    TL_CHANNEL_OR(FALSE);
    if (info == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    const ChannelFormat& f = ch->Format();
    info->freq = static_cast<DWORD>(f.freq);
    info->chans = static_cast<DWORD>(f.chans);
    info->flags = f.flags;
    info->ctype = f.ctype;
    info->origres = static_cast<DWORD>(f.origres);
    info->plugin = 0;
    // The pointer refers to the channel's own format string and stays valid while the channel
    // object lives. Stream callback channels have no name and get null.
    info->filename = f.filename.empty() ? nullptr : f.filename.c_str();
    return TRUE;
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    TL_CHANNEL_OR(FALSE);
    return ch->SetAttribute(attrib, value);
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    TL_CHANNEL_OR(FALSE);
    return ch->GetAttribute(attrib, value);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    TL_CHANNEL_OR(~QWORD{0});
    // Only byte positions are offered; any other mode returns all ones with NOTAVAIL.
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return ~QWORD{0};
    }
    return ch->GetLength();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    TL_CHANNEL_OR(~QWORD{0});
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return ~QWORD{0};
    }
    return ch->GetPosition();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    TL_CHANNEL_OR(FALSE);
    return ch->SetPosition(pos, mode);
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    TL_CHANNEL_OR(-1.0);
    if (pos == ~QWORD{0}) {
        SetError(BASS_ERROR_ILLPARAM);
        return -1.0;
    }
    const ChannelFormat& f = ch->Format();
    // Bytes are truncated to whole frames first. At 44100 Hz stereo (8-byte frames), 352803 bytes
    // gives 44100 frames, which is 1.0 s, and the 3 stray bytes are ignored.
    return static_cast<double>(pos / static_cast<QWORD>(ch->FrameBytes())) / f.freq;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    TL_CHANNEL_OR(~QWORD{0});
    if (!std::isfinite(pos) || pos < 0.0) {
        SetError(BASS_ERROR_ILLPARAM);
        return ~QWORD{0};
    }
    // Rounded to the nearest frame, so seconds -> bytes -> seconds is stable.
    const double frames = std::floor(pos * ch->Format().freq + 0.5);
    // For example, 1.00001 s at 44100 Hz is 44100.44 frames; adding 0.5 and flooring gives 44100
    // frames, which is 352800 bytes in stereo.
    return static_cast<QWORD>(frames) * static_cast<QWORD>(ch->FrameBytes());
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    TL_CHANNEL_OR(~DWORD{0});
    return ch->GetData(buffer, length);
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    TL_CHANNEL_OR(nullptr);
    return ch->GetTags(tags);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    TL_CHANNEL_OR(0);
    // A fresh handle is drawn before SetSync runs, so a rejected sync still uses one handle
    // number.
    return ch->SetSync(NewHandle(), type, param, proc, user);
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    TL_CHANNEL_OR(FALSE);
    return ch->RemoveSync(sync);
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
    TL_CHANNEL_OR(0);
    if (proc == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    auto entry = std::make_shared<ChainEntry>();
    entry->handle = NewHandle();
    entry->priority = priority;
    entry->dsp = proc;
    entry->user = user;
    // The handle is copied out because the entry is moved into the chain on the next line.
    const DWORD h = entry->handle;
    ch->ChainOf().Add(std::move(entry));
    return h;
}

BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
    TL_CHANNEL_OR(FALSE);
    // The second argument is false here and true in BASS_ChannelRemoveFX, so each call removes
    // only its own kind of entry.
    if (!ch->ChainOf().Remove(dsp, false)) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    ch->WaitForProcessing();  // the procedure is not called once this returns
    return TRUE;
}

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) {
    TL_CHANNEL_OR(0);
    // The unit is built for this channel's rate and channel count. An unknown type yields no unit
    // and reports ILLTYPE.
    auto unit = CreateFxUnit(type, ch->Format().freq, ch->Format().chans);
    if (!unit) {
        SetError(BASS_ERROR_ILLTYPE);
        return 0;
    }
    auto entry = std::make_shared<ChainEntry>();
    entry->handle = NewHandle();
    entry->priority = priority;
    entry->fx = std::move(unit);
    const DWORD h = entry->handle;
    // The owner is recorded so that the FX functions, which receive only an HFX, can find the
    // channel through FindFx.
    AddFxOwner(h, handle);
    ch->ChainOf().Add(std::move(entry));
    return h;
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
    TL_CHANNEL_OR(FALSE);
    if (!ch->ChainOf().Remove(fx, true)) {
        SetError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    // The owner record is dropped once the entry has left the chain. The wait that follows keeps
    // the unit from still running when this returns.
    RemoveFxOwner(fx);
    ch->WaitForProcessing();
    return TRUE;
}

namespace {

// Resolves an HFX to its owner handle, then to the channel, then to the chain entry. Owner 0, a
// freed channel, a missing entry, or a DSP entry without an fx all report HANDLE.
std::shared_ptr<ChainEntry> FindFx(HFX fx) {
    const DWORD owner = FxOwner(fx);
    auto ch = owner != 0 ? FindChannel(owner) : nullptr;
    auto entry = ch ? ch->ChainOf().Find(fx) : nullptr;
    if (!entry || !entry->fx) {
        SetError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return entry;
}

}  // namespace

BOOL BASS_FXSetParameters(HFX handle, const void* params) {
    auto entry = FindFx(handle);
    if (!entry) return FALSE;
    // A null params pointer and parameters rejected by the unit both report ILLPARAM.
    if (params == nullptr || !entry->fx->SetParameters(params)) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    return TRUE;
}

BOOL BASS_FXGetParameters(HFX handle, void* params) {
    auto entry = FindFx(handle);
    if (!entry) return FALSE;
    if (params == nullptr || !entry->fx->GetParameters(params)) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    return TRUE;
}

BOOL BASS_FXReset(DWORD handle) {
    // Accepts either handle kind. A handle with a recorded owner is treated as an FX and only that
    // unit is reset; any other handle is looked up as a channel.
    if (FxOwner(handle) != 0) {
        auto entry = FindFx(handle);
        if (!entry) return FALSE;
        entry->fx->Reset();
        return TRUE;
    }
    TL_CHANNEL_OR(FALSE);
    // Resets every FX unit in a snapshot of the chain, skipping DSP entries. Entries added during
    // the loop are not reset.
    for (const auto& e : *ch->ChainOf().Snapshot()) {
        if (e->fx) e->fx->Reset();
    }
    return TRUE;
}
