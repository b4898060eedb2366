/*
 * Decides how a file is opened: a MIDI file goes to the MIDI reader, a tracker module (judged by
 * extension only) goes to the module reader, and anything else goes to FFmpeg. ClassifyInput maps
 * an opened FFmpeg input and its audio stream to a BASS stream type and a format family.
 * ClassAllowed then admits core formats always and the other families only when FamilyEnabled says
 * so. Both open functions set the BASS error on every return, BASS_OK on success.
 */
#include "platform/audio/decode/formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"

namespace tl::audio {
namespace {

// Finds the extension of the last path component only. "/a.b/song" gives "" because the dot comes
// before the slash, "/x/Song.MOD" gives "mod", and "name." gives "".
std::string LowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The name is wrapped in commas on both sides so that only whole aliases match. ",mov,mp4,m4a,"
// contains ",mp4," but not ",mp,".
bool DemuxerIs(const AVFormatContext* input, const char* name) {
    if (!input->iformat || !input->iformat->name) return false;
    // Demuxer names may list aliases: "mov,mp4,m4a,3gp,3g2,mj2".
    const std::string names = std::string(",") + input->iformat->name + ",";
    return names.find(std::string(",") + name + ",") != std::string::npos;
}

}  // namespace

bool HasModuleExtension(const std::string& path) {
    static const char* const kExts[] = {"mod", "s3m", "xm", "it", "mtm", "umx", "mo3"};
    const std::string ext = LowerExtension(path);
    return std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return ext == e; });
}

bool HasMidiExtension(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == "mid" || ext == "midi" || ext == "rmi" || ext == "kar";
}

// An unreadable or short file leaves gcount below 4 and yields false. A Standard MIDI file needs
// only its 4-byte tag, while RIFF-wrapped MIDI needs all 12 bytes so that the form type at offset
// 8 can be checked.
bool LooksLikeMidi(const std::string& path) {
    char head[12] = {};
    std::ifstream f(path, std::ios::binary);
    f.read(head, sizeof head);
    if (f.gcount() >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
    return f.gcount() == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

// HLS is tested before the codec, so an AAC stream inside HLS gets the HLS family rather than Aac.
// Each return leaves known set, except the final fallthrough.
FormatClass ClassifyInput(const AVFormatContext* input, const AVCodecParameters* audio) {
    FormatClass c;
    c.known = true;
    const AVCodecID id = audio->codec_id;
    if (DemuxerIs(input, "hls")) {
        c.family = FormatFamily::Hls;
        c.ctype = id == AV_CODEC_ID_AAC ? BASS_CTYPE_STREAM_AAC : BASS_CTYPE_STREAM;
        return c;
    }
    // The MP4 demuxer is named "mov" with aliases, so both names are tried. Only AAC uses this
    // result, to tell MP4 from raw AAC.
    const bool mp4 = DemuxerIs(input, "mov") || DemuxerIs(input, "mp4");
    switch (id) {
    case AV_CODEC_ID_MP3: c.core = true; c.ctype = BASS_CTYPE_STREAM_MP3; return c;
    case AV_CODEC_ID_MP2: c.core = true; c.ctype = BASS_CTYPE_STREAM_MP2; return c;
    case AV_CODEC_ID_MP1: c.core = true; c.ctype = BASS_CTYPE_STREAM_MP1; return c;
    case AV_CODEC_ID_VORBIS: c.core = true; c.ctype = BASS_CTYPE_STREAM_VORBIS; return c;
    case AV_CODEC_ID_FLAC:
        c.family = FormatFamily::Flac;
        c.ctype = DemuxerIs(input, "ogg") ? BASS_CTYPE_STREAM_FLAC_OGG : BASS_CTYPE_STREAM_FLAC;
        return c;
    case AV_CODEC_ID_OPUS: c.family = FormatFamily::Opus; c.ctype = BASS_CTYPE_STREAM_OPUS; return c;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE: c.family = FormatFamily::Wma; c.ctype = BASS_CTYPE_STREAM_WMA; return c;
    case AV_CODEC_ID_WAVPACK: c.family = FormatFamily::WavPack; c.ctype = BASS_CTYPE_STREAM_WV; return c;
    case AV_CODEC_ID_APE: c.family = FormatFamily::Ape; c.ctype = BASS_CTYPE_STREAM_APE; return c;
    case AV_CODEC_ID_ALAC: c.family = FormatFamily::Alac; c.ctype = BASS_CTYPE_STREAM_ALAC; return c;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        c.family = FormatFamily::Aac;
        c.ctype = mp4 ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC;
        return c;
    default: break;
    }
    // This relies on the DSD codec IDs being contiguous in AVCodecID, from DSD_LSBF through
    // DSD_MSBF_PLANAR.
    if (id >= AV_CODEC_ID_DSD_LSBF && id <= AV_CODEC_ID_DSD_MSBF_PLANAR) {
        c.family = FormatFamily::Dsd;
        c.ctype = BASS_CTYPE_STREAM_DSD;
        return c;
    }
    // Anything else (PCM, ADPCM, ...) the core opens only inside WAV or AIFF.
    if (DemuxerIs(input, "wav") || DemuxerIs(input, "w64")) {
        c.core = true;
        // The float IDs are tested first because they also fall inside the PCM range. That range
        // uses AVCodecID order, where the PCM IDs come before ADPCM_IMA_QT. So PCM_S24LE in WAV
        // gives WAV_PCM, while an ADPCM codec gives plain WAV.
        c.ctype = (id == AV_CODEC_ID_PCM_F32LE || id == AV_CODEC_ID_PCM_F64LE) ? BASS_CTYPE_STREAM_WAV_FLOAT
                  : (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) ? BASS_CTYPE_STREAM_WAV_PCM
                                                                                 : BASS_CTYPE_STREAM_WAV;
        return c;
    }
    if (DemuxerIs(input, "aiff")) {
        c.core = true;
        c.ctype = BASS_CTYPE_STREAM_AIFF;
        return c;
    }
    c.known = false;
    return c;
}

// Core formats pass even when their family is off; an unknown class never passes.
bool ClassAllowed(const FormatClass& cls) {
    if (!cls.known) return false;
    return cls.core || FamilyEnabled(cls.family);
}

// The check order matters: MIDI is tried before modules and FFmpeg, so a MIDI file with another
// extension is still routed to the MIDI reader. Modules are recognised by extension alone.
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path, DWORD flags) {
    int error = BASS_OK;
    std::unique_ptr<Decoder> decoder;
    struct stat st {};
    // Never blocks on a FIFO or device: only regular files are opened.
    const int fd = paths::OpenRegularFile(path);
    // The descriptor is used only for fstat and is closed at once. The readers below open the path
    // again by name.
    const bool readable = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    if (!readable) {
        error = BASS_ERROR_FILEOPEN;
    } else if (st.st_size == 0) {
        error = BASS_ERROR_FILEFORM;
    } else if (LooksLikeMidi(path) || HasMidiExtension(path)) {
        if (!FamilyEnabled(FormatFamily::Midi)) {
            error = BASS_ERROR_FILEFORM;
        } else {
            decoder = OpenMidiFile(path, flags, 0, error);
        }
    } else if (HasModuleExtension(path)) {
        decoder = OpenModuleFile(path, flags, error);
    } else {
        decoder = OpenFfmpegFile(path, flags, error);
    }
    SetError(decoder ? BASS_OK : error);
    return decoder;
}

// Unlike OpenFileDecoder, this neither checks for an empty file nor looks at the content. It
// passes the caller's freq through, where the file path passes 0.
std::unique_ptr<Decoder> OpenMidiDecoder(const std::string& path, DWORD flags, DWORD freq) {
    int error = BASS_OK;
    std::unique_ptr<Decoder> decoder;
    if (!paths::IsRegularFile(path)) {
        error = BASS_ERROR_FILEOPEN;
    } else if (!FamilyEnabled(FormatFamily::Midi)) {
        error = BASS_ERROR_FILEFORM;
    } else {
        decoder = OpenMidiFile(path, flags, freq, error);
    }
    SetError(decoder ? BASS_OK : error);
    return decoder;
}

}  // namespace tl::audio
