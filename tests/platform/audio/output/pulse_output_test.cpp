// The libpulse output against a private PulseAudio server (with_pulse.sh)
// with a float null sink, recorded from its monitor with parec: channels
// of a ramp source (each sample is its own frame number) show exactly what
// was heard, so pause, seek, volume and positions are checked frame by
// frame, with no timing asserted.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_test_util.h"
#include "platform/audio/bass.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/output/output_device.h"
#include "platform/audio/output/pulse_output.h"
#include "platform/audio/mix/registry.h"

extern char** environ;

namespace tl::audio::test {
namespace {

constexpr int kRate = 44100;
const char* kSinkName = "tl_float";
const char* kSinkDescription = "Float_Test_Sink";

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    return out;
}

// parec of the float sink's monitor into a file, as long as it lives.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& path) : path_(path) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string device = std::string("--device=") + kSinkName + ".monitor";
        std::vector<std::string> args = {"parec", device, "--format=float32le", "--rate=44100", "--channels=2",
                                         "--latency-msec=20", "--raw"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The monitor takes a moment to deliver its first data: the sound
        // starts once silence is being recorded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && FileSize() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~MonitorRecording() { Stop(); }

    // Left channel of every frame recorded.
    std::vector<float> Stop() {
        if (pid_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid_, SIGINT);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        std::vector<float> left;
        std::ifstream in(path_, std::ios::binary);
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
        return left;
    }
    bool Running() const { return pid_ > 0 && FileSize() > 0; }

private:
    long FileSize() const {
        struct stat st{};
        return ::stat(path_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

    std::string path_;
    pid_t pid_ = 0;
};

class PulseOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The sound server is the output only when SDL is not asked for.
        unsetenv("SDL_AUDIODRIVER");
    }

    void SetUp() override {
        if (Shell("pactl info >/dev/null 2>&1 && echo ok") != "ok\n") GTEST_SKIP() << "no PulseAudio server";
        if (Shell("command -v parec").empty()) GTEST_SKIP() << "parec not installed";
        module_ = Shell(std::string("pactl load-module module-null-sink sink_name=") + kSinkName +
                        " format=float32le rate=44100 channels=2 sink_properties=device.description=" +
                        kSinkDescription);
        ASSERT_FALSE(module_.empty());
        ASSERT_TRUE(PulseAvailable());
        device_ = FindDevice(kSinkDescription);
        ASSERT_GT(device_, 1) << "the sink's description is not listed";
        ASSERT_TRUE(BASS_Init(device_, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        dir_ = testing::TempDir();
    }

    void TearDown() override {
        BASS_Free();
        if (!module_.empty()) Shell("pactl unload-module " + module_);
    }

    static int FindDevice(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            BASS_DEVICEINFO info{};
            BASS_GetDeviceInfo(0, &info);  // a listing from the start asks the system afresh
            for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
                if ((info.flags & BASS_DEVICE_ENABLED) && info.name != nullptr && name == info.name)
                    return static_cast<int>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return -1;
    }

    static void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    static int64_t PositionFrames(HSTREAM h) { return static_cast<int64_t>(BASS_ChannelGetPosition(h, BASS_POS_BYTE) / 8); }

    std::string module_;
    int device_ = -1;
    std::string dir_;
};

// First index at or after `from` whose value is nonzero.
size_t FirstSound(const std::vector<float>& v, size_t from = 0) {
    while (from < v.size() && v[from] == 0.0f) ++from;
    return from;
}

TEST_F(PulseOutputTest, DevicesAreTheServersSinksByDescriptionAndFollowHotPlug) {
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.name, "Default");
    EXPECT_TRUE(info.flags & BASS_DEVICE_DEFAULT);

    const std::string later = Shell(
        "pactl load-module module-null-sink sink_name=tl_later sink_properties=device.description=Plugged_Later");
    const int n = FindDevice("Plugged_Later");
    EXPECT_GT(n, device_);
    EXPECT_EQ(FindDevice(kSinkDescription), device_);  // numbers stay
    Shell("pactl unload-module " + later);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
        ASSERT_TRUE(BASS_GetDeviceInfo(static_cast<DWORD>(n), &info));
        gone = (info.flags & BASS_DEVICE_ENABLED) == 0;
        Wait(50);
    }
    EXPECT_TRUE(gone) << "an unplugged sink stays enabled";
}

TEST_F(PulseOutputTest, StreamIsNamedWithMusicRoleAndCorksOnPause) {
    MonitorRecording rec(dir_ + "/pause.raw");
    ASSERT_TRUE(rec.Running());
    const HSTREAM h = AddRamp(10 * kRate, kRate, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Wait(600);
    const std::string inputs = Shell("pactl list sink-inputs");
    EXPECT_NE(inputs.find("media.name = \"Tunelark\""), std::string::npos) << inputs;
    EXPECT_NE(inputs.find("media.role = \"music\""), std::string::npos) << inputs;
    EXPECT_NE(inputs.find("Corked: no"), std::string::npos) << inputs;

    ASSERT_TRUE(BASS_ChannelPause(h));
    Wait(400);
    EXPECT_NE(Shell("pactl list sink-inputs").find("Corked: yes"), std::string::npos);
    const int64_t pausedAt = PositionFrames(h);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Wait(600);
    BASS_ChannelStop(h);
    const std::vector<float> heard = rec.Stop();

    // Every frame in order across the pause, the held audio heard on
    // resume. The server may drop the frames of the block it was mixing
    // when the cork came, or, having passed them to the monitor already,
    // rewind and mix them again on resume: one sink block either way, some
    // ms, never more than 50 ms.
    const size_t start = FirstSound(heard);
    ASSERT_LT(start, heard.size());
    size_t i = start;
    float last = heard[i];
    int64_t lastBeforeGap = -1;
    bool afterGap = false;
    for (++i; i < heard.size(); ++i) {
        if (heard[i] == 0.0f) {
            if (lastBeforeGap < 0) lastBeforeGap = static_cast<int64_t>(last);
            afterGap = true;
            continue;
        }
        if (afterGap) {
            ASSERT_GT(heard[i], last - 0.05f * kRate) << "audio repeated after the pause, at recorded frame " << i;
            ASSERT_LT(heard[i] - last, 0.05f * kRate) << "audio lost over the pause, at recorded frame " << i;
        } else {
            ASSERT_EQ(heard[i], last + 1.0f) << "at recorded frame " << i;
        }
        afterGap = false;
        last = heard[i];
    }
    EXPECT_GT(last, 0.9f * kRate);  // both stretches were heard
    // The position reported while paused is the frame heard last (not the
    // one the mixer took last: the server's queue is taken off).
    ASSERT_GE(lastBeforeGap, 0) << "the pause left no silence";
    EXPECT_NEAR(static_cast<double>(pausedAt), static_cast<double>(lastBeforeGap), 0.05 * kRate);
}

TEST_F(PulseOutputTest, SeekFlushesSoNoOldAudioFollows) {
    MonitorRecording rec(dir_ + "/seek.raw");
    ASSERT_TRUE(rec.Running());
    const HSTREAM h = AddRamp(40 * kRate, kRate, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Wait(700);
    const int64_t heardAtSeek = PositionFrames(h);
    const int64_t target = 20 * kRate;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, static_cast<QWORD>(target) * 8, BASS_POS_BYTE));
    Wait(600);
    BASS_ChannelStop(h);
    const std::vector<float> heard = rec.Stop();

    size_t firstNew = 0;
    while (firstNew < heard.size() && heard[firstNew] < static_cast<float>(target)) ++firstNew;
    ASSERT_LT(firstNew, heard.size()) << "the new position was never heard";
    float lastOld = 0.0f;
    for (size_t i = 0; i < firstNew; ++i) lastOld = std::max(lastOld, heard[i]);
    // Old audio after the seek is only what was already on its way out:
    // not the playback buffer (half a second) nor the server's queue.
    EXPECT_LT(lastOld - static_cast<float>(heardAtSeek), 0.1f * kRate);
    for (size_t i = firstNew + 1; i < heard.size(); ++i) {
        if (heard[i] == 0.0f) continue;
        ASSERT_GE(heard[i], static_cast<float>(target)) << "old audio after the new position at " << i;
    }
}

TEST_F(PulseOutputTest, GainChangeReachesTheOutputWithinOneMixPeriod) {
    MonitorRecording rec(dir_ + "/gain.raw");
    ASSERT_TRUE(rec.Running());
    RampSource* source = nullptr;
    const HSTREAM h = AddRamp(20 * kRate, kRate, 2, 0, &source);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Wait(700);
    // The frame the mixer takes next: decoded minus what the ring holds.
    const int64_t buffered = static_cast<int64_t>(BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE) / 8);
    const int64_t mixedNext = source->PositionFrames() - buffered;
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOLDSP, 0.0f));
    Wait(600);
    BASS_ChannelStop(h);
    const std::vector<float> heard = rec.Stop();

    // The last frame heard before silence: its value is at most its frame
    // number (the ramp down scales it), so it bounds where the change took.
    const size_t start = FirstSound(heard);
    ASSERT_LT(start, heard.size());
    size_t i = start;
    while (i < heard.size() && heard[i] != 0.0f) ++i;
    ASSERT_LT(i, heard.size()) << "the gain never reached the output";
    const float lastLoud = heard[i - 1];
    const long period = kPulseHeldMs * kRate / 1000;  // the most one write pass takes
    const long ramp = static_cast<long>(Mixer::kGainRampSeconds * kRate) + 1;
    EXPECT_LT(static_cast<double>(lastLoud), static_cast<double>(mixedNext + period + ramp));
    // Nothing loud after the change took effect.
    for (; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << "sound after the gain went to 0, at " << i;
}

}  // namespace
}  // namespace tl::audio::test
