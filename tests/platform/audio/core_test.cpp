// Devices, configuration and per-thread errors.

#include <cmath>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/bass.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/decode/decoder.h"

namespace tl::audio {
namespace {

// Device 0 is "No sound" and device 1 is "Default". The loop walks upward until a lookup fails,
// and that failure must be DEVICE; the number of devices found is not checked.
TEST(AudioCore, DeviceListStartsWithNoSoundThenDefault) {
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.name, "Default");
    EXPECT_TRUE(info.flags & BASS_DEVICE_DEFAULT);
    DWORD n = 2;
    while (BASS_GetDeviceInfo(n, &info)) ++n;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // A null info pointer fails even for a valid index.
    EXPECT_FALSE(BASS_GetDeviceInfo(0, nullptr));
}

// Device −1 picks the default, which reads back as device 1 and is flagged INIT. While it is open,
// a second Init fails with ALREADY even for device 0; Free works once, and afterwards GetDevice
// returns all-ones.
TEST(AudioCore, InitOpensDefaultOnceAndMarksIt) {
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_GetDevice(), 1u);
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_GetDevice(), ~DWORD{0});
}

// An index past the list, or a negative one other than −1, gives DEVICE; a rate of 10 Hz gives
// FREQ.
TEST(AudioCore, BadDeviceAndRateAreRefused) {
    EXPECT_FALSE(BASS_Init(9999, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_Init(-5, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_Init(0, 10, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FREQ);
}

// Each case sets a value and reads back what was stored. Values in range stay as given, and others
// are clamped, so a buffer of 0 becomes 10 and 99999 becomes 5000; a nonzero CURVE_VOL is stored
// as TRUE.
TEST(AudioCore, ConfigValuesAreHeldInRange) {
    struct Case {
        DWORD option, set, expect;
    };
    const Case cases[] = {
        {BASS_CONFIG_BUFFER, 500, 500},        {BASS_CONFIG_BUFFER, 0, 10},
        {BASS_CONFIG_BUFFER, 99999, 5000},     {BASS_CONFIG_UPDATEPERIOD, 100, 100},
        {BASS_CONFIG_UPDATEPERIOD, 1, 5},      {BASS_CONFIG_UPDATEPERIOD, 9000, 500},
        {BASS_CONFIG_CURVE_VOL, 7, TRUE},      {BASS_CONFIG_NET_TIMEOUT, 30000, 30000},
        {BASS_CONFIG_NET_BUFFER, 10000, 10000}, {BASS_CONFIG_NET_PREBUF, 50, 50},
        {BASS_CONFIG_NET_PREBUF, 400, 100},    {BASS_CONFIG_MIDI_VOICES, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " set " << c.set);
        ASSERT_TRUE(BASS_SetConfig(c.option, c.set));
        EXPECT_EQ(BASS_GetConfig(c.option), c.expect);
    }
    // Values set through BASS_SetConfig are also what the net and MIDI config readers return.
    EXPECT_EQ(CurrentNetConfig().timeoutMs, 30000u);
    EXPECT_EQ(CurrentMidiVoices(), 128u);
    // An unknown option is refused with ILLTYPE.
    EXPECT_FALSE(BASS_SetConfig(0x7777, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // The curve, buffer and update period go back to these values so that later tests start from
    // them.
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, FALSE);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
}

// CR and LF are removed and the rest is joined, both in what GetConfigPtr returns and in the net
// config; a null pointer clears the agent to an empty string.
TEST(AudioCore, UserAgentIsKeptWithoutLineBreaks) {
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Mozilla/5.0\r\nX-Evil: 1"));
    EXPECT_STREQ(static_cast<const char*>(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT)), "Mozilla/5.0X-Evil: 1");
    EXPECT_EQ(CurrentNetConfig().agent, "Mozilla/5.0X-Evil: 1");
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, nullptr));
    EXPECT_EQ(CurrentNetConfig().agent, "");
}

// An error set on another thread must neither overwrite this thread's code nor be seen by it.
TEST(AudioCore, ErrorsArePerThread) {
    SetError(BASS_ERROR_FILEOPEN);
    int other = -2;
    std::thread t([&] {
        SetError(BASS_ERROR_TIMEOUT);
        other = BASS_ErrorGetCode();
    });
    t.join();
    EXPECT_EQ(other, BASS_ERROR_TIMEOUT);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// With the linear curve, the volume is the gain and negative volumes become 0. With the
// logarithmic curve, 1 maps to 1, 0 to 0 and 0.5 to −50 dB, a gain of about 0.00316.
TEST(AudioCore, VolumeCurve) {
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, FALSE);
    EXPECT_FLOAT_EQ(VolumeToGain(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(VolumeToGain(4.0f), 4.0f);
    EXPECT_EQ(VolumeToGain(-1.0f), 0.0f);
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, TRUE);
    EXPECT_FLOAT_EQ(VolumeToGain(1.0f), 1.0f);
    EXPECT_NEAR(20.0 * std::log10(VolumeToGain(0.5f)), -50.0, 1e-3);
    EXPECT_EQ(VolumeToGain(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(VolumeToGain(2.0f), 2.0f);  // above unity the gain is linear
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, FALSE);
}

}  // namespace
}  // namespace tl::audio
