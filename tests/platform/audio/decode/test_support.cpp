/*
 * Gives the decoder tests their shared helpers: it finds and loads BASS add-ons from the build's
 * lib folder, reads a decoder into interleaved float samples, and measures the peak of those
 * samples. DecodeSome is DecodeAll with a frame cap, so both run the same loop, which stops on the
 * first status other than Ok or on an empty read.
 */
#include "test_support.h"

#include <cmath>
#include <cstdlib>

#include <unistd.h>

namespace tl::test {

std::string AddonPath(const std::string& file) {
    // When TL_BINARY_DIR is set it wins over the path of the running binary.
    if (const char* dir = std::getenv("TL_BINARY_DIR")) return std::string(dir) + "/lib/" + file;
    // Run by hand: the test binary sits in <build>/tests.
    char exe[4096];
    // readlink does not NUL-terminate, so only n bytes are used; on failure "./x" is used instead,
    // so cutting off the last part leaves ".".
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
    // Removes the executable's name, leaving its folder, from which ../lib is reached.
    dir.erase(dir.find_last_of('/'));
    return dir + "/../lib/" + file;
}

HPLUGIN LoadAddon(const std::string& file) { return BASS_PluginLoad(AddonPath(file).c_str(), BASS_UNICODE); }

void LoadAllAddons() {
    for (const char* f : {"bassflac.so", "bassopus.so", "basswma.so", "basswv.so", "bassape.so", "bassalac.so",
                          "bassmidi.so", "basscd.so", "bassdsd.so", "basshls.so", "bassmix.so", "bass_aac.so"})
        LoadAddon(f);
}

std::vector<float> DecodeAll(audio::Decoder& d, int64_t maxFrames) {
    const int chans = d.Info().chans;
    std::vector<float> out;
    std::vector<float> block(4096 * size_t(chans));
    for (;;) {
        long want = 4096;
        // Asks for no more than the frames still missing: with maxFrames 11025 and 8192 frames
        // read so far, want becomes 2833.
        if (maxFrames >= 0) want = long(std::min<int64_t>(want, maxFrames - int64_t(out.size()) / chans));
        if (want <= 0) break;
        audio::ReadStatus st;
        long got = d.Read(block.data(), want, st);
        // The frames from the last read are kept even when its status ends the loop.
        out.insert(out.end(), block.begin(), block.begin() + got * chans);
        if (st != audio::ReadStatus::Ok || got == 0) break;
    }
    return out;
}

std::vector<float> DecodeSome(audio::Decoder& d, long frames) { return DecodeAll(d, frames); }

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

}  // namespace tl::test
