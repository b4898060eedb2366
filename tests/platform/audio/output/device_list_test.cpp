// The device list against a real PulseAudio server (private, started by
// with_pulse.sh): a sink loaded while the player runs is offered, and the
// numbers of the devices listed before stay what they were.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/bass.h"

namespace tl::test {
namespace {

// Names of devices 1.. that are enabled, by number (empty = not enabled).
std::vector<std::string> ListDevices() {
    std::vector<std::string> names;
    BASS_DEVICEINFO info{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
        names.push_back((info.flags & BASS_DEVICE_ENABLED) && info.name ? info.name : "");
    return names;
}

bool Lists(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

TEST(DeviceListTest, SinkLoadedWhilePlayingIsListedAndNumbersStay) {
    if (std::system("pactl info >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio server";
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const std::vector<std::string> before = ListDevices();
    ASSERT_FALSE(Lists(before, "Headset_Plugged_Later"));
    // SDL subscribes to the server's device events from a thread of its own
    // shortly after start; a sink loaded before that is never announced.
    // Give it that moment, as a real headset plugged in later has.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=tl_later "
                          "sink_properties=device.description=Headset_Plugged_Later >/dev/null"),
              0);
    std::vector<std::string> after;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = ListDevices();
    } while (!Lists(after, "Headset_Plugged_Later") && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(Lists(after, "Headset_Plugged_Later"));
    ASSERT_GE(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "device " << i + 1;
    EXPECT_EQ(BASS_GetDevice(), 1u);  // still playing on the device it opened

    BASS_Free();
}

}  // namespace
}  // namespace tl::test
