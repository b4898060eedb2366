#pragma once
// Encoders of the audio layer: a channel's sound, after its DSP/FX chain and
// its playback rate (BASS_ATTRIB_FREQ), written to a file as WAV (16-bit or
// float), FLAC (libsndfile), MP3 (LAME) or Ogg Vorbis (libvorbisenc).
//
// Threads: every operation may be called from the GUI thread. The channel's
// processing thread only queues the frames it produced; one writer thread
// per encoder converts, encodes and writes them, so a slow disk never holds
// up playback. A notify procedure runs on that writer thread.
//
// Files: the file is created when the encoder starts (a file that cannot be
// created is BASS_ERROR_CREATE, and nothing is left behind when the encoder
// cannot start). It is a complete file whenever the encoder stops: on
// BASS_Encode_Stop, when its channel is freed, at BASS_Free, and when writing
// fails (a full disk): the encoder then ends with what was written and calls
// its notify procedure. WAV headers are kept current as the file grows, so
// even a process killed outright leaves a readable file.
//
// Paths are UTF-8 (BASS_UNICODE is accepted and means the same).

#include "platform/audio/bass.h"

// Start flags (together with BASS_UNICODE).
constexpr DWORD BASS_ENCODE_FP_16BIT = 0x4;     // WAV, FLAC: 16-bit samples (WAV default: float; FLAC: 24-bit)
constexpr DWORD BASS_ENCODE_AUTOFREE = 0x40000; // the encoder goes with its channel (BASS_StreamFree)

// BASS_Encode_IsActive answers.
constexpr DWORD BASS_ACTIVE_ENCODING = 1;  // receiving and writing
// (BASS_ACTIVE_STOPPED: ended, failed or unknown handle)

// Notify statuses.
constexpr DWORD BASS_ENCODE_NOTIFY_ENCODER = 1;  // writing failed; the file ends with what was written
constexpr DWORD BASS_ENCODE_NOTIFY_FULL = 2;     // as above, because the disk is full (or over quota)
constexpr DWORD BASS_ENCODE_NOTIFY_QUEUE = 3;    // ended: the file was not written fast enough to keep up

using ENCODENOTIFYPROC = void(HENCODE handle, DWORD status, void* user);

// 16-bit (BASS_ENCODE_FP_16BIT) or 32-bit float WAV of the channel's rate and
// channel count. Returns the encoder, 0 on failure (BASS_ERROR_HANDLE,
// BASS_ERROR_CREATE, BASS_ERROR_ILLPARAM, BASS_ERROR_FORMAT).
HENCODE BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const char* file);

// MP3. Options in LAME's command-line words: "--preset cbr N", "-b N" (with
// "--cbr" for constant bitrate), "--abr N", "--preset N", "-V N", "-q N",
// "-m s|j|m". An unknown word fails with BASS_ERROR_ILLPARAM. Channels above
// two are mixed down to stereo. Null or empty options: 128 kbps CBR.
HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char* options, DWORD flags, const char* file);

// Ogg Vorbis. Options: "--bitrate N" (nominal kbps, "-b N"), "--min-bitrate N"
// ("-m"), "--max-bitrate N" ("-M"), "--quality Q" ("-q", -1 .. 10). Null or
// empty: quality 4. A bitrate the encoder cannot make at this rate and
// channel count fails with BASS_ERROR_ILLPARAM.
HENCODE BASS_Encode_OGG_StartFile(DWORD handle, const char* options, DWORD flags, const char* file);

// FLAC, 16-bit with BASS_ENCODE_FP_16BIT, else 24-bit. Options: "-0" .. "-8"
// (compression level, default 5).
HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const char* options, DWORD flags, const char* file);

// Ends the encoder (or every encoder of a channel, when given the channel):
// what is queued is written, the file is completed and closed, the handle is
// gone. Waits for the file to be complete.
BOOL BASS_Encode_Stop(DWORD handle);

// BASS_ACTIVE_ENCODING while the encoder writes; BASS_ACTIVE_STOPPED once it
// ended (its channel was freed, or writing failed) or for an unknown handle.
DWORD BASS_Encode_IsActive(DWORD handle);

// Called once, on the writer thread, when writing fails.
BOOL BASS_Encode_SetNotify(HENCODE handle, ENCODENOTIFYPROC* proc, void* user);
