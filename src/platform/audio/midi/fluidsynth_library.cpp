// FluidSynth and the libraries it brings (JACK, libinstpatch, readline...)
// are opened with the first MIDI stream or SoundFont rather than with the
// program (platform/ondemand/library.h). Built with hidden visibility.
#ifdef TL_FLUIDSYNTH_ON_DEMAND

#include <fluidsynth.h>

#include "platform/ondemand/library.h"

namespace tl::audio {

// A function-local static, built on the first call and, by C++ rules, only once even when two
// threads make that call together; every wrapper below shares it.
static ondemand::Libraries& FluidSynth() {
    static ondemand::Libraries libs({TL_FLUIDSYNTH_SONAME});
    return libs;
}

}  // namespace tl::audio

// Each wrapper passes this library set, 0, the function's name, then a value of its return type
// (nullptr, FLUID_FAILED or 0) and finally its own arguments in order.
#define TL_FLUID_CALL(name, ...) TL_ONDEMAND_CALL(tl::audio::FluidSynth(), 0, name, __VA_ARGS__)
// The void form carries no such value, only the arguments.
#define TL_FLUID_VOID(name, ...) TL_ONDEMAND_VOID(tl::audio::FluidSynth(), 0, name, __VA_ARGS__)

extern "C" {

// These definitions use FluidSynth's own C names and signatures, so code calling the API links to
// them; no body has a return statement of its own, the macro supplies the result.
fluid_settings_t* new_fluid_settings() { TL_FLUID_CALL(new_fluid_settings, nullptr); }
void delete_fluid_settings(fluid_settings_t* settings) { TL_FLUID_VOID(delete_fluid_settings, settings); }
int fluid_settings_setint(fluid_settings_t* settings, const char* name, int value) {
    TL_FLUID_CALL(fluid_settings_setint, FLUID_FAILED, settings, name, value);
}
int fluid_settings_setnum(fluid_settings_t* settings, const char* name, double value) {
    TL_FLUID_CALL(fluid_settings_setnum, FLUID_FAILED, settings, name, value);
}
fluid_log_function_t fluid_set_log_function(int level, fluid_log_function_t fun, void* data) {
    TL_FLUID_CALL(fluid_set_log_function, nullptr, level, fun, data);
}

// FluidSynth builds a synth from a settings object, so a caller goes through new_fluid_settings
// before this.
fluid_synth_t* new_fluid_synth(fluid_settings_t* settings) { TL_FLUID_CALL(new_fluid_synth, nullptr, settings); }
void delete_fluid_synth(fluid_synth_t* synth) { TL_FLUID_VOID(delete_fluid_synth, synth); }
int fluid_synth_sfload(fluid_synth_t* synth, const char* file, int resetPresets) {
    TL_FLUID_CALL(fluid_synth_sfload, FLUID_FAILED, synth, file, resetPresets);
}
int fluid_synth_sfunload(fluid_synth_t* synth, int id, int resetPresets) {
    TL_FLUID_CALL(fluid_synth_sfunload, FLUID_FAILED, synth, id, resetPresets);
}
// The count uses 0 rather than FLUID_FAILED, which matches a synth with no fonts loaded.
int fluid_synth_sfcount(fluid_synth_t* synth) { TL_FLUID_CALL(fluid_synth_sfcount, 0, synth); }
// Pointer results use nullptr, as FluidSynth does for an index with no font.
fluid_sfont_t* fluid_synth_get_sfont(fluid_synth_t* synth, unsigned int index) {
    TL_FLUID_CALL(fluid_synth_get_sfont, nullptr, synth, index);
}
int fluid_sfont_get_id(fluid_sfont_t* font) { TL_FLUID_CALL(fluid_sfont_get_id, FLUID_FAILED, font); }
int fluid_synth_set_polyphony(fluid_synth_t* synth, int voices) {
    TL_FLUID_CALL(fluid_synth_set_polyphony, FLUID_FAILED, synth, voices);
}
int fluid_synth_set_interp_method(fluid_synth_t* synth, int channel, int method) {
    TL_FLUID_CALL(fluid_synth_set_interp_method, FLUID_FAILED, synth, channel, method);
}
int fluid_synth_system_reset(fluid_synth_t* synth) { TL_FLUID_CALL(fluid_synth_system_reset, FLUID_FAILED, synth); }
int fluid_synth_noteon(fluid_synth_t* synth, int channel, int key, int velocity) {
    TL_FLUID_CALL(fluid_synth_noteon, FLUID_FAILED, synth, channel, key, velocity);
}
int fluid_synth_noteoff(fluid_synth_t* synth, int channel, int key) {
    TL_FLUID_CALL(fluid_synth_noteoff, FLUID_FAILED, synth, channel, key);
}
int fluid_synth_cc(fluid_synth_t* synth, int channel, int control, int value) {
    TL_FLUID_CALL(fluid_synth_cc, FLUID_FAILED, synth, channel, control, value);
}
int fluid_synth_key_pressure(fluid_synth_t* synth, int channel, int key, int value) {
    TL_FLUID_CALL(fluid_synth_key_pressure, FLUID_FAILED, synth, channel, key, value);
}
int fluid_synth_channel_pressure(fluid_synth_t* synth, int channel, int value) {
    TL_FLUID_CALL(fluid_synth_channel_pressure, FLUID_FAILED, synth, channel, value);
}
int fluid_synth_pitch_bend(fluid_synth_t* synth, int channel, int value) {
    TL_FLUID_CALL(fluid_synth_pitch_bend, FLUID_FAILED, synth, channel, value);
}
int fluid_synth_program_change(fluid_synth_t* synth, int channel, int program) {
    TL_FLUID_CALL(fluid_synth_program_change, FLUID_FAILED, synth, channel, program);
}
// The response buffer and the two int out-pointers are passed through as given, with no check
// here.
int fluid_synth_sysex(fluid_synth_t* synth, const char* data, int length, char* response, int* responseLength,
                      int* handled, int dryRun) {
    TL_FLUID_CALL(fluid_synth_sysex, FLUID_FAILED, synth, data, length, response, responseLength, handled, dryRun);
}
// left and right are untyped buffers with separate offsets and steps, so one interleaved buffer
// can be filled by passing it twice with step 2.
int fluid_synth_write_float(fluid_synth_t* synth, int length, void* left, int leftOffset, int leftStep, void* right,
                            int rightOffset, int rightStep) {
    TL_FLUID_CALL(fluid_synth_write_float, FLUID_FAILED, synth, length, left, leftOffset, leftStep, right, rightOffset,
                  rightStep);
}

}  // extern "C"

#endif
