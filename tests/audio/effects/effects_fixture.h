#pragma once
// Shared set-up of the effects tests: fresh settings and effect state, a
// fake main window that collects speech, and a decode stream of generated
// audio standing in as the output stream.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "audio/effects/effect_params.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/transport.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "platform/audio/bass.h"
#include "settings/settings.h"

namespace tl::test {

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetParamValues();
        DspEnabled.fill(false);
        CurrentParam = 0;
        TheEngine() = AudioEngine{};
        SetMuted(false);
        speech_ = std::make_shared<SpeechLog>();
        SetSpeechKit(std::make_unique<RecordingSpeechKit>(speech_));
        EnableSpeech();
    }
    void TearDown() override {
        RemoveAllEffects();
        if (stream_ != 0) BASS_StreamFree(stream_);
        TheEngine() = AudioEngine{};
        ShutdownSpeech();
        SetSpeechKit(nullptr);
    }

    // What was spoken since the last call ("" when nothing).
    std::string Said() {
        speech_->said.clear();
        scoped_.host.Pump([](const PostedMessage& m) {
            if (m.msg == WMU_SPEAK) FlushSpeech();
        });
        return speech_->Last();
    }

    // A stereo (or `chans`) decode stream playing `signal` (interleaved,
    // looped), made the output stream.
    void UseSignal(std::vector<float> signal, int chans = 2, int rate = 44100) {
        signal_ = std::move(signal);
        pos_ = 0;
        chans_ = chans;
        stream_ = BASS_StreamCreate(rate, chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &Generate, this);
        ASSERT_NE(stream_, 0u) << BASS_ErrorGetCode();
        TheEngine().outputStream = stream_;
        TheEngine().sourceRate = static_cast<float>(rate);
    }
    // Pulls `frames` processed frames through the stream's effect chain.
    std::vector<float> Pull(long frames) {
        std::vector<float> out(static_cast<size_t>(frames) * chans_);
        size_t done = 0;
        while (done < out.size()) {
            const DWORD got = BASS_ChannelGetData(stream_, out.data() + done,
                                                  static_cast<DWORD>((out.size() - done) * sizeof(float)));
            if (got == 0 || got == static_cast<DWORD>(-1)) break;
            done += got / sizeof(float);
        }
        out.resize(done);
        return out;
    }

    ScopedFakeHost scoped_;
    std::shared_ptr<SpeechLog> speech_;
    HSTREAM stream_ = 0;

private:
    static DWORD Generate(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* self = static_cast<EffectsTest*>(user);
        auto* out = static_cast<float*>(buffer);
        const size_t n = length / sizeof(float);
        for (size_t i = 0; i < n; ++i) {
            out[i] = self->signal_.empty() ? 0.0f : self->signal_[self->pos_];
            if (++self->pos_ >= self->signal_.size()) self->pos_ = 0;
        }
        return static_cast<DWORD>(n * sizeof(float));
    }

    std::vector<float> signal_;
    size_t pos_ = 0;
    int chans_ = 2;
};

}  // namespace tl::test
