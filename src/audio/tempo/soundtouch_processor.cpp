/*
 * Wraps the audio layer's SoundTouch tempo stream. Initialize frees any earlier stream and creates
 * a tempo stream over `source` with BASS_FX_FREESOURCE. It then sets the seven option attributes
 * from the settings, followed by the stored tempo, pitch and rate. Each setter stores its value
 * first and applies it only while a stream exists, so values set before Initialize take effect
 * when it runs. Length and position are read from the tempo stream in bytes and converted to
 * seconds; a seek converts seconds back to bytes.
 */
#include "audio/tempo/soundtouch_processor.h"

#include <algorithm>

#include "audio/tempo/stream_helpers.h"
#include "settings/settings.h"

namespace tl {

using tempo_detail::SecondsOf;

SoundTouchOptions SoundTouchOptionsFromSettings() {
    const AppSettings& s = TheSettings();
    SoundTouchOptions o;
    o.antiAliasFilter = s.antiAliasFilter;
    // Out-of-range settings are pulled in: an aaFilterLength of 200 becomes 128, and one of 4
    // becomes 8.
    o.aaFilterLength = std::clamp(s.aaFilterLength, 8, 128);
    o.quickAlgorithm = s.quickAlgorithm;
    o.sequenceMs = std::clamp(s.sequenceMs, 0, 200);
    o.seekWindowMs = std::clamp(s.seekWindowMs, 0, 100);
    o.overlapMs = std::clamp(s.overlapMs, 0, 50);
    o.preventClick = s.preventClick;
    return o;
}

SoundTouchProcessor::~SoundTouchProcessor() { Release(); }

HSTREAM SoundTouchProcessor::Initialize(DWORD source, float sampleRate) {
    // Releasing first keeps a second Initialize from leaking the earlier stream and its source.
    Release();
    sourceChannel_ = source;
    sampleRate_ = sampleRate;
    // On failure the source stays with the caller.
    const HSTREAM stream = BASS_FX_TempoCreate(source, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    // outputStream_ is still 0 after Release, so IsActive reports false.
    if (stream == 0) return 0;
    outputStream_ = stream;

    const SoundTouchOptions o = SoundTouchOptionsFromSettings();
    // Attribute failures are ignored: the stream plays with the layer's defaults.
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, o.antiAliasFilter ? 1.0f : 0.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, static_cast<float>(o.aaFilterLength));
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, o.quickAlgorithm ? 1.0f : 0.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, static_cast<float>(o.sequenceMs));
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, static_cast<float>(o.seekWindowMs));
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, static_cast<float>(o.overlapMs));
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, o.preventClick ? 1.0f : 0.0f);

    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO, tempo_);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_PITCH, pitch_);
    // The frequency attribute is in Hz: a rate of 1.25 at 44100 Hz gives 55125 Hz.
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_FREQ, rate_ * sampleRate_);
    return stream;
}

void SoundTouchProcessor::Release() {
    if (outputStream_ != 0) BASS_StreamFree(outputStream_);  // frees the source too
    outputStream_ = 0;
    sourceChannel_ = 0;
}

void SoundTouchProcessor::SetTempo(float percent) {
    tempo_ = percent;
    if (outputStream_ != 0) BASS_ChannelSetAttribute(outputStream_, BASS_ATTRIB_TEMPO, percent);
}

void SoundTouchProcessor::SetPitch(float semitones) {
    pitch_ = semitones;
    if (outputStream_ != 0) BASS_ChannelSetAttribute(outputStream_, BASS_ATTRIB_TEMPO_PITCH, semitones);
}

void SoundTouchProcessor::SetRate(float factor) {
    rate_ = factor;
    if (outputStream_ != 0) BASS_ChannelSetAttribute(outputStream_, BASS_ATTRIB_TEMPO_FREQ, factor * sampleRate_);
}

double SoundTouchProcessor::GetLength() const {
    if (outputStream_ == 0) return 0.0;
    return SecondsOf(outputStream_, BASS_ChannelGetLength(outputStream_, BASS_POS_BYTE));
}

double SoundTouchProcessor::GetPosition() const {
    if (outputStream_ == 0) return 0.0;
    return SecondsOf(outputStream_, BASS_ChannelGetPosition(outputStream_, BASS_POS_BYTE));
}

void SoundTouchProcessor::SetPosition(double seconds) {
    if (outputStream_ == 0) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(outputStream_, seconds);
    // BASS_POS_FLUSH drops what was already buffered, so playback resumes at the new position.
    BASS_ChannelSetPosition(outputStream_, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
}

}  // namespace tl
