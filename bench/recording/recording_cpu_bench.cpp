// CPU cost of recording. A 44.1 kHz stereo track (a tone over pink noise)
// plays on the clock-driven "No sound" device for a while without an
// encoder, then with the MP3 (192 kbps CBR) and the FLAC encoder; the extra
// CPU time over the wall time is the share of one core the recording adds.
// The same audio is then encoded in one run by our encoders (a decode
// channel read as fast as possible) and by the ffmpeg tool, as CPU seconds
// per second of audio.
//
// Usage: recording_cpu_bench [seconds played per case, default 20]

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"

namespace {

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

enum class Enc { None, Mp3, Flac };

HENCODE Start(Enc e, DWORD h, const std::string& out) {
    switch (e) {
        case Enc::Mp3: return BASS_Encode_MP3_StartFile(h, "--preset cbr 192", BASS_ENCODE_AUTOFREE, out.c_str());
        case Enc::Flac:
            return BASS_Encode_FLAC_StartFile(h, nullptr, BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, out.c_str());
        case Enc::None: return 0;
    }
    return 0;
}

// CPU share of one core while the track plays for `seconds`.
double PlayShare(const std::string& track, Enc e, const std::string& out, double seconds) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, track.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    if (h == 0) return -1;
    if (e != Enc::None && Start(e, h, out) == 0) return -1;
    const double cpu0 = CpuSeconds(RUSAGE_SELF), t0 = Now();
    BASS_ChannelPlay(h, FALSE);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    BASS_StreamFree(h);  // the encoder completes its file here
    return (CpuSeconds(RUSAGE_SELF) - cpu0) / (Now() - t0);
}

// CPU seconds per second of audio, encoding the whole track in one run.
double OneRun(const std::string& track, Enc e, const std::string& out, double audioSeconds) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, track.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (h == 0 || Start(e, h, out) == 0) return -1;
    std::vector<float> buf(8192);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) + 1 > 1) {
    }
    BASS_StreamFree(h);
    return (CpuSeconds(RUSAGE_SELF) - cpu0) / audioSeconds;
}

double FfmpegRun(const std::vector<std::string>& args, double audioSeconds) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    if (tl::test::RunTool(args) != 0) return -1;
    return (CpuSeconds(RUSAGE_CHILDREN) - cpu0) / audioSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const double trackSeconds = 120.0;
    tl::test::TempDir dir;
    const std::string track = dir.File("track.wav");
    const std::string lavfi = "sine=frequency=440:duration=" + std::to_string(trackSeconds);
    if (tl::test::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", lavfi, "-f", "lavfi", "-i",
                           "anoisesrc=color=pink:amplitude=0.2:duration=" + std::to_string(trackSeconds), "-filter_complex",
                           "amix=inputs=2,aformat=channel_layouts=stereo", "-ar", "44100", "-c:a", "pcm_s16le",
                           track}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the track\n");
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) return 1;

    const double base = PlayShare(track, Enc::None, "", seconds);
    const double mp3 = PlayShare(track, Enc::Mp3, dir.File("p.mp3"), seconds);
    const double flac = PlayShare(track, Enc::Flac, dir.File("p.flac"), seconds);
    const double oursMp3 = OneRun(track, Enc::Mp3, dir.File("o.mp3"), trackSeconds);
    const double oursFlac = OneRun(track, Enc::Flac, dir.File("o.flac"), trackSeconds);
    BASS_Free();
    const double ffMp3 = FfmpegRun({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", track, "-c:a", "libmp3lame",
                                    "-b:a", "192k", dir.File("f.mp3")},
                                   trackSeconds);
    const double ffFlac = FfmpegRun({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", track, "-c:a", "flac",
                                     "-sample_fmt", "s16", dir.File("f.flac")},
                                    trackSeconds);

    std::printf("Recording while playing (%.0f s each, 44.1 kHz stereo), share of one core:\n", seconds);
    std::printf("  playing, no recording   %6.2f %%\n", base * 100);
    std::printf("  playing + MP3 192 kbps  %6.2f %%  (recording adds %.2f %%)\n", mp3 * 100, (mp3 - base) * 100);
    std::printf("  playing + FLAC 16-bit   %6.2f %%  (recording adds %.2f %%)\n", flac * 100, (flac - base) * 100);
    std::printf("Encoding %.0f s of the same audio in one run, CPU seconds per audio second (= share of a core in "
                "real time):\n", trackSeconds);
    std::printf("  MP3 192 kbps:  ours (decode + encode) %.4f   ffmpeg (decode + encode) %.4f\n", oursMp3, ffMp3);
    std::printf("  FLAC 16-bit:   ours (decode + encode) %.4f   ffmpeg (decode + encode) %.4f\n", oursFlac, ffFlac);
    return 0;
}
