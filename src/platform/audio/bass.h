#pragma once
// Tunelark's audio layer: BASS-style operations on FFmpeg, SDL2, SoundTouch,
// FluidSynth, libopenmpt, TagLib and libsamplerate.
//
// Threads: every operation may be called from the GUI thread. Stream, DSP
// and sync callbacks run on the layer's "update" thread; the SDL device
// callback only mixes from lock-free rings. Errors are per thread
// (BASS_ErrorGetCode). Handles are 32-bit; 0 is failure.
//
// Strings: paths and URLs are UTF-8 (BASS_UNICODE is accepted and means the
// same). Tag blocks returned by BASS_ChannelGetTags are owned by the channel
// and stay valid until the channel is freed or the same tag kind is asked for
// again; key=value lists are a series of NUL-terminated UTF-8 strings ended
// by an empty string.

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HCHANNEL = DWORD;
using HMUSIC = DWORD;
using HSYNC = DWORD;
using HDSP = DWORD;
using HFX = DWORD;
using HPLUGIN = DWORD;
using HENCODE = DWORD;
using HSOUNDFONT = DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- error codes (BASS_ErrorGetCode) ----
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;        // memory error
constexpr int BASS_ERROR_FILEOPEN = 2;   // file could not be opened
constexpr int BASS_ERROR_DRIVER = 3;     // no free or available driver
constexpr int BASS_ERROR_HANDLE = 5;     // invalid or freed handle
constexpr int BASS_ERROR_FORMAT = 6;     // unsupported sample format
constexpr int BASS_ERROR_POSITION = 7;   // invalid position
constexpr int BASS_ERROR_INIT = 8;       // BASS_Init has not run
constexpr int BASS_ERROR_START = 9;      // output could not start
constexpr int BASS_ERROR_NOCD = 12;
constexpr int BASS_ERROR_SSL = 10;       // TLS/SSL not available or failed
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_NOTAUDIO = 17;
constexpr int BASS_ERROR_NOCHAN = 18;
constexpr int BASS_ERROR_ILLTYPE = 19;   // illegal type
constexpr int BASS_ERROR_ILLPARAM = 20;  // illegal parameter
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_NOEAX = 22;
constexpr int BASS_ERROR_DEVICE = 23;    // illegal device number
constexpr int BASS_ERROR_NOPLAY = 24;    // not playing
constexpr int BASS_ERROR_FREQ = 25;
constexpr int BASS_ERROR_NOTFILE = 27;   // not a file stream
constexpr int BASS_ERROR_NOHW = 29;
constexpr int BASS_ERROR_EMPTY = 31;     // file holds no sample data
constexpr int BASS_ERROR_NONET = 32;     // no internet connection could be opened
constexpr int BASS_ERROR_CREATE = 33;
constexpr int BASS_ERROR_NOFX = 34;
constexpr int BASS_ERROR_NOTAVAIL = 37;  // requested data/action not available
constexpr int BASS_ERROR_DECODE = 38;    // the channel is (or is not) a decoding channel
constexpr int BASS_ERROR_DX = 39;
constexpr int BASS_ERROR_TIMEOUT = 40;   // connection timed out
constexpr int BASS_ERROR_FILEFORM = 41;  // unsupported file format
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_VERSION = 43;   // invalid plugin / version
constexpr int BASS_ERROR_CODEC = 44;     // codec not available/supported
constexpr int BASS_ERROR_ENDED = 45;     // the channel/file has ended
constexpr int BASS_ERROR_BUSY = 46;
constexpr int BASS_ERROR_UNSTREAMABLE = 47;
constexpr int BASS_ERROR_PROTOCOL = 48;  // unsupported protocol
constexpr int BASS_ERROR_DENIED = 49;
// Ours, outside the library's range: the two network failures a listener
// most often meets, told apart from BASS_ERROR_FILEOPEN.
constexpr int BASS_ERROR_HTTP_NOT_FOUND = 1404;  // the server answered 404
constexpr int BASS_ERROR_REFUSED = 1001;         // the connection was refused
constexpr int BASS_ERROR_UNKNOWN = -1;

// ---- config options (BASS_SetConfig / BASS_GetConfig) ----
constexpr DWORD BASS_CONFIG_BUFFER = 0;        // playback buffer length, ms
constexpr DWORD BASS_CONFIG_UPDATEPERIOD = 1;  // update thread period, ms
constexpr DWORD BASS_CONFIG_CURVE_VOL = 7;     // TRUE = logarithmic volume curve
constexpr DWORD BASS_CONFIG_NET_TIMEOUT = 11;  // network time-out, ms
constexpr DWORD BASS_CONFIG_NET_BUFFER = 12;   // network buffer length, ms
constexpr DWORD BASS_CONFIG_NET_PREBUF = 15;   // pre-buffer before playback, % of the buffer
constexpr DWORD BASS_CONFIG_NET_AGENT = 16;    // pointer config: user agent (UTF-8)
constexpr DWORD BASS_CONFIG_MIDI_VOICES = 0x10401;  // default voice limit of MIDI streams

// ---- flags ----
constexpr DWORD BASS_SAMPLE_8BITS = 1;
constexpr DWORD BASS_SAMPLE_MONO = 2;
constexpr DWORD BASS_SAMPLE_LOOP = 4;
constexpr DWORD BASS_SAMPLE_FLOAT = 256;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_STREAM_AUTOFREE = 0x40000;
constexpr DWORD BASS_STREAM_RESTRATE = 0x80000;
constexpr DWORD BASS_STREAM_BLOCK = 0x100000;   // network: no seeking, no caching of the whole file
constexpr DWORD BASS_STREAM_DECODE = 0x200000;  // decode only, not playable
constexpr DWORD BASS_STREAM_STATUS = 0x800000;  // accepted; download status is not delivered
constexpr DWORD BASS_UNICODE = 0x80000000;      // accepted; strings are UTF-8 anyway
constexpr DWORD BASS_FX_FREESOURCE = 0x10000;   // tempo stream frees its source with it
constexpr DWORD BASS_MIDI_SINCINTER = 0x800000; // sinc (highest quality) interpolation

// ---- devices ----
constexpr DWORD BASS_DEVICE_ENABLED = 1;
constexpr DWORD BASS_DEVICE_DEFAULT = 2;
constexpr DWORD BASS_DEVICE_INIT = 4;

struct BASS_DEVICEINFO {
    const char* name;    // friendly name, UTF-8; valid until BASS_Free
    const char* driver;  // SDL driver or device id; may be empty
    DWORD flags;         // BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT | BASS_DEVICE_INIT
};

struct BASS_CHANNELINFO {
    DWORD freq;      // sample rate, Hz
    DWORD chans;     // channel count
    DWORD flags;     // BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE, ...
    DWORD ctype;     // BASS_CTYPE_* of the content
    DWORD origres;   // original resolution in bits, 0 when not known
    HPLUGIN plugin;  // add-on that opened it, 0 = core
    const char* filename;  // UTF-8 path or URL, or null
};

// Channel content types (BASS_CHANNELINFO::ctype).
constexpr DWORD BASS_CTYPE_STREAM = 0x10000;
constexpr DWORD BASS_CTYPE_STREAM_VORBIS = 0x10002;
constexpr DWORD BASS_CTYPE_STREAM_OGG = 0x10002;
constexpr DWORD BASS_CTYPE_STREAM_MP1 = 0x10003;
constexpr DWORD BASS_CTYPE_STREAM_MP2 = 0x10004;
constexpr DWORD BASS_CTYPE_STREAM_MP3 = 0x10005;
constexpr DWORD BASS_CTYPE_STREAM_AIFF = 0x10006;
constexpr DWORD BASS_CTYPE_STREAM_WAV = 0x40000;
constexpr DWORD BASS_CTYPE_STREAM_WAV_PCM = 0x50001;
constexpr DWORD BASS_CTYPE_STREAM_WAV_FLOAT = 0x50003;
constexpr DWORD BASS_CTYPE_STREAM_FLAC = 0x10900;
constexpr DWORD BASS_CTYPE_STREAM_FLAC_OGG = 0x10901;
constexpr DWORD BASS_CTYPE_STREAM_OPUS = 0x11200;
constexpr DWORD BASS_CTYPE_STREAM_WMA = 0x10300;
constexpr DWORD BASS_CTYPE_STREAM_WMA_MP3 = 0x10301;
constexpr DWORD BASS_CTYPE_STREAM_WV = 0x10500;
constexpr DWORD BASS_CTYPE_STREAM_APE = 0x10700;
constexpr DWORD BASS_CTYPE_STREAM_AAC = 0x10b00;
constexpr DWORD BASS_CTYPE_STREAM_MP4 = 0x10b01;
constexpr DWORD BASS_CTYPE_STREAM_ALAC = 0x10e00;
constexpr DWORD BASS_CTYPE_STREAM_MIDI = 0x10d00;
constexpr DWORD BASS_CTYPE_STREAM_DSD = 0x11700;
constexpr DWORD BASS_CTYPE_STREAM_CD = 0x10200;
constexpr DWORD BASS_CTYPE_STREAM_TEMPO = 0x1f200;
constexpr DWORD BASS_CTYPE_STREAM_USER = 0x1f000;
constexpr DWORD BASS_CTYPE_MUSIC_MOD = 0x20000;
constexpr DWORD BASS_CTYPE_MUSIC_MTM = 0x20001;
constexpr DWORD BASS_CTYPE_MUSIC_S3M = 0x20002;
constexpr DWORD BASS_CTYPE_MUSIC_XM = 0x20003;
constexpr DWORD BASS_CTYPE_MUSIC_IT = 0x20004;

// ---- channel activity (BASS_ChannelIsActive) ----
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;        // waiting for network data
constexpr DWORD BASS_ACTIVE_PAUSED = 3;
constexpr DWORD BASS_ACTIVE_PAUSED_DEVICE = 4;  // the device stopped or went away

// ---- attributes ----
constexpr DWORD BASS_ATTRIB_FREQ = 1;
constexpr DWORD BASS_ATTRIB_VOL = 2;
constexpr DWORD BASS_ATTRIB_PAN = 3;
// Linear gain applied at the mix, after the playback buffer and after what
// encoders receive (not under BASS_CONFIG_CURVE_VOL); 1 = unchanged.
constexpr DWORD BASS_ATTRIB_VOLDSP = 0x1F000;
constexpr DWORD BASS_ATTRIB_BUFFER = 8;    // playback buffer length of this channel, seconds (0 = none)
constexpr DWORD BASS_ATTRIB_BITRATE = 12;  // kbps, read only
constexpr DWORD BASS_ATTRIB_VBR = 0x12004; // nonzero when the bitrate varies, read only
constexpr DWORD BASS_ATTRIB_TEMPO = 0x10000;        // percent, -95 .. 5000
constexpr DWORD BASS_ATTRIB_TEMPO_PITCH = 0x10001;  // semitones, -60 .. 60
constexpr DWORD BASS_ATTRIB_TEMPO_FREQ = 0x10002;   // Hz, source rate changed by resampling
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER = 0x10010;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH = 0x10011;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO = 0x10012;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS = 0x10013;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS = 0x10014;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS = 0x10015;
constexpr DWORD BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK = 0x10016;
constexpr DWORD BASS_ATTRIB_MIDI_VOICES = 0x12003;

// ---- positions ----
constexpr DWORD BASS_POS_BYTE = 0;
constexpr DWORD BASS_POS_MUSIC_ORDER = 1;
constexpr DWORD BASS_POS_FLUSH = 0x1000000;  // flush the playback buffer at once

// ---- data ----
constexpr DWORD BASS_DATA_AVAILABLE = 0;  // bytes buffered (playing channel)
constexpr DWORD BASS_DATA_FLOAT = 0x40000000;

// ---- tags (BASS_ChannelGetTags) ----
constexpr DWORD BASS_TAG_ID3 = 0;         // raw 128-byte ID3v1 block
constexpr DWORD BASS_TAG_ID3V2 = 1;       // raw ID3v2 block (header included)
constexpr DWORD BASS_TAG_OGG = 2;         // key=value list (Vorbis comments; MP4/MKV chapters)
constexpr DWORD BASS_TAG_HTTP = 3;        // HTTP response header lines
constexpr DWORD BASS_TAG_ICY = 4;         // ICY (icy-*) header lines
constexpr DWORD BASS_TAG_META = 5;        // "StreamTitle='...';StreamUrl='...';"
constexpr DWORD BASS_TAG_APE = 6;         // key=value list
constexpr DWORD BASS_TAG_MP4 = 7;         // key=value list
constexpr DWORD BASS_TAG_WMA = 8;         // key=value list
constexpr DWORD BASS_TAG_VENDOR = 9;
constexpr DWORD BASS_TAG_LYRICS3 = 10;
constexpr DWORD BASS_TAG_MF = 13;         // key=value list (not produced here)
constexpr DWORD BASS_TAG_RIFF_INFO = 0x100;  // key=value list of the RIFF LIST INFO chunk

// ---- syncs ----
constexpr DWORD BASS_SYNC_POS = 0;
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_SYNC_META = 4;
constexpr DWORD BASS_SYNC_FREE = 8;
constexpr DWORD BASS_SYNC_STALL = 6;
// The position was set (a seek, or a stop that takes the source back to
// what was heard): called on the thread that set it, before any audio of the
// new position is processed, with the channel's processing held.
constexpr DWORD BASS_SYNC_SETPOS = 11;
constexpr DWORD BASS_SYNC_ONETIME = 0x80000000;
constexpr DWORD BASS_SYNC_MIXTIME = 0x40000000;

// ---- stream callbacks ----
constexpr DWORD BASS_STREAMPROC_END = 0x80000000;

// ---- effects (BASS_ChannelSetFX types) ----
constexpr DWORD BASS_FX_DX8_I3DL2REVERB = 6;
constexpr DWORD BASS_FX_DX8_REVERB = 8;
constexpr DWORD BASS_FX_BFX_VOLUME = 0x10003;
constexpr DWORD BASS_FX_BFX_PEAKEQ = 0x10004;
constexpr DWORD BASS_FX_BFX_COMPRESSOR2 = 0x10011;
constexpr DWORD BASS_FX_BFX_ECHO4 = 0x10014;
constexpr DWORD BASS_FX_BFX_FREEVERB = 0x10016;

// Channel selection of effects that take one (lChannel).
constexpr int BASS_BFX_CHANALL = -1;


// ---- callbacks ----
using STREAMPROC = DWORD(HSTREAM handle, void* buffer, DWORD length, void* user);
using DSPPROC = void(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// ---- MIDI ----
struct BASS_MIDI_FONT {
    HSOUNDFONT font;
    int preset;  // -1 = all presets
    int bank;
};

// ---- core ----
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* window, const void* clsid);
BOOL BASS_Free();
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
DWORD BASS_GetDevice();
int BASS_ErrorGetCode();
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);
const void* BASS_GetConfigPtr(DWORD option);

// Loads a format add-on from lib/ (absolute path or a name beside the
// executable's lib folder). Returns its handle, 0 on failure.
HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
BOOL BASS_PluginFree(HPLUGIN handle);

// ---- streams ----
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, void* downloadProc, void* user);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
BOOL BASS_StreamFree(HSTREAM handle);
HSTREAM BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, void* downloadProc, void* user);
HSTREAM BASS_FX_TempoCreate(DWORD channel, DWORD flags);
DWORD BASS_FX_TempoGetSource(HSTREAM channel);

// ---- MIDI ----
HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, DWORD freq);
HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags);
BOOL BASS_MIDI_FontFree(HSOUNDFONT handle);
BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const BASS_MIDI_FONT* fonts, DWORD count);

// ---- channels ----
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX handle, const void* params);
BOOL BASS_FXGetParameters(HFX handle, void* params);
BOOL BASS_FXReset(DWORD handle);

