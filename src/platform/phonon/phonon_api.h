#pragma once
/*
 * The HRTF renderer module (lib/libphonon.so): the C interface the player
 * resolves at run time with dlsym. Seven functions: a context, an HRTF made
 * from a SOFA data set resampled to the output rate, and binaural effects
 * that place a mono signal in a direction by FFT convolution with the
 * data set's head-related impulse responses.
 *
 * Conventions: a zero result is success; handles are opaque pointers,
 * released through their address (the handle becomes null). Directions are
 * in the listener's frame: +X right, +Y up, -Z straight ahead.
 *
 * Threads: create and release on one thread; Apply of one effect on one
 * thread at a time (it never allocates, locks or logs on success).
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PHONON_EXPORT __attribute__((visibility("default")))
#else
#define PHONON_EXPORT
#endif

/* Interface version: major << 16 | minor << 8 | patch. The module accepts
 * every version with major 4. */
#define PHONON_VERSION_MAJOR 4
#define PHONON_VERSION(major, minor, patch) (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))

typedef enum {
    PHONON_OK = 0,
    PHONON_FAILURE = 1,          /* bad argument or handle */
    PHONON_OUT_OF_MEMORY = 2,
    PHONON_INIT_FAILED = 3       /* data set missing or unreadable, unsupported version */
} PhononResult;

typedef enum {
    PHONON_LOG_INFO = 0,
    PHONON_LOG_WARNING = 1,
    PHONON_LOG_ERROR = 2,
    PHONON_LOG_DEBUG = 3
} PhononLogLevel;

typedef void (*PhononLogFn)(PhononLogLevel level, const char* message);
typedef void* (*PhononAllocateFn)(size_t size, size_t alignment);
typedef void (*PhononFreeFn)(void* block);

/* Instruction-set hint; the module picks its own code paths and accepts
 * any value. */
typedef enum {
    PHONON_SIMD_SSE2 = 0,
    PHONON_SIMD_SSE4 = 1,
    PHONON_SIMD_AVX = 2,
    PHONON_SIMD_AVX2 = 3,
    PHONON_SIMD_AVX512 = 4,
    PHONON_SIMD_NEON = 5
} PhononSimdLevel;

typedef struct {
    uint32_t version;
    PhononLogFn logCallback;           /* may be null */
    PhononAllocateFn allocateCallback; /* not used; may be null */
    PhononFreeFn freeCallback;         /* not used; may be null */
    PhononSimdLevel simdLevel;
    uint32_t flags;                    /* 0 */
} PhononContextSettings;

typedef struct {
    int32_t samplingRate; /* 8000 .. 192000 */
    int32_t frameSize;    /* frames per Apply, 1 .. 8192 */
} PhononAudioSettings;

typedef enum {
    PHONON_HRTF_DEFAULT = 0, /* the system's default SOFA data set */
    PHONON_HRTF_SOFA = 1     /* sofaFileName, or sofaData of sofaDataSize bytes */
} PhononHrtfType;

typedef enum {
    PHONON_HRTF_NORM_NONE = 0, /* the data set's own level */
    PHONON_HRTF_NORM_RMS = 1   /* loudness-normalised to the frontal response */
} PhononHrtfNorm;

typedef struct {
    PhononHrtfType type;
    const char* sofaFileName;
    const uint8_t* sofaData;
    int32_t sofaDataSize;
    float volume;               /* linear gain of the responses; 1.0 */
    PhononHrtfNorm normType;
} PhononHrtfSettings;

typedef struct PhononContextObject* PhononContext;
typedef struct PhononHrtfObject* PhononHrtf;
typedef struct PhononBinauralObject* PhononBinaural;

typedef struct {
    PhononHrtf hrtf;
} PhononBinauralSettings;

typedef struct {
    float x, y, z;
} PhononVector3;

/* Both choose the measured response nearest to the direction; a change of
 * response is crossfaded over one frame block. */
typedef enum {
    PHONON_INTERP_NEAREST = 0,
    PHONON_INTERP_BILINEAR = 1
} PhononInterpolation;

typedef struct {
    PhononVector3 direction;     /* from the listener to the source; any length > 0 */
    PhononInterpolation interpolation;
    float spatialBlend;          /* 0 = the input on both ears, 1 = fully binaural */
    PhononHrtf hrtf;             /* the effect's own HRTF (or null) */
    float* peakDelays;           /* not used; may be null */
} PhononBinauralParams;

typedef struct {
    int32_t numChannels;
    int32_t numSamples;
    float** data;                /* numChannels pointers to numSamples floats */
} PhononAudioBuffer;

typedef enum {
    PHONON_TAIL_REMAINING = 0,
    PHONON_TAIL_COMPLETE = 1
} PhononEffectState;

PHONON_EXPORT PhononResult iplContextCreate(const PhononContextSettings* settings, PhononContext* context);
PHONON_EXPORT void iplContextRelease(PhononContext* context);

PHONON_EXPORT PhononResult iplHRTFCreate(PhononContext context, const PhononAudioSettings* audio,
                                         const PhononHrtfSettings* settings, PhononHrtf* hrtf);
PHONON_EXPORT void iplHRTFRelease(PhononHrtf* hrtf);

PHONON_EXPORT PhononResult iplBinauralEffectCreate(PhononContext context, const PhononAudioSettings* audio,
                                                   const PhononBinauralSettings* settings, PhononBinaural* effect);
PHONON_EXPORT void iplBinauralEffectRelease(PhononBinaural* effect);

/* Input: 1 channel (further channels are mixed in); output: 2 channels,
 * both of frameSize samples. */
PHONON_EXPORT PhononEffectState iplBinauralEffectApply(PhononBinaural effect, const PhononBinauralParams* params,
                                                       const PhononAudioBuffer* input, PhononAudioBuffer* output);

/* Function types for run-time lookup. */
typedef PhononResult (*PhononContextCreateFn)(const PhononContextSettings*, PhononContext*);
typedef void (*PhononContextReleaseFn)(PhononContext*);
typedef PhononResult (*PhononHrtfCreateFn)(PhononContext, const PhononAudioSettings*, const PhononHrtfSettings*,
                                           PhononHrtf*);
typedef void (*PhononHrtfReleaseFn)(PhononHrtf*);
typedef PhononResult (*PhononBinauralCreateFn)(PhononContext, const PhononAudioSettings*,
                                               const PhononBinauralSettings*, PhononBinaural*);
typedef void (*PhononBinauralReleaseFn)(PhononBinaural*);
typedef PhononEffectState (*PhononBinauralApplyFn)(PhononBinaural, const PhononBinauralParams*,
                                                   const PhononAudioBuffer*, PhononAudioBuffer*);

#ifdef __cplusplus
}
#endif
