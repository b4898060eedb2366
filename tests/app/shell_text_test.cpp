// The texts the shell computes without any state: status fields, window
// title, Jump to Time parsing, the Open URL prefill rule, recent menu items,
// and the UTF-16 form of forwarded paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/audio_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "app/startup.h"
#include "app/shell_dialogs.h"
#include "app/status.h"
#include "platform/audio/bass.h"

namespace tl {
namespace {

// Under an hour the time shows m:ss and from an hour h:mm:ss. Fractions are dropped (65.9 gives
// 1:05), negatives show 0:00, and a closed entry or zero length shows dashes.
TEST(StatusText, TimeField) {
    EXPECT_EQ(StatusTimeText(false, 0, 0), "--:-- / --:--");
    EXPECT_EQ(StatusTimeText(true, 12, 0), "--:-- / --:--");  // live stream: no length
    EXPECT_EQ(StatusTimeText(true, 62 * 60, 75 * 60), "1:02:00 / 1:15:00");
    EXPECT_EQ(StatusTimeText(true, 65.9, 200), "1:05 / 3:20");
    EXPECT_EQ(StatusTimeText(true, -3, 200), "0:00 / 3:20");
}

// The percent is rounded to the nearest whole, so 0.355 shows 36%.
TEST(StatusText, VolumeField) {
    EXPECT_EQ(StatusVolumeText(1.0), "Vol: 100%");
    EXPECT_EQ(StatusVolumeText(0.355), "Vol: 36%");
    EXPECT_EQ(StatusVolumeText(2.5), "Vol: 250%");
    EXPECT_EQ(StatusVolumeText(0), "Vol: 0%");
}

// Parts are joined with " | ". A state word appears only for playing, paused and stopped, a
// bitrate only when non-zero (with "~" and "VBR" when variable), and "REC" while recording. A
// closed entry gives empty text even while recording.
TEST(StatusText, StateField) {
    struct Case {
        bool open;
        unsigned activity;
        int kbps;
        bool vbr, rec;
        const char* expected;
    };
    const Case cases[] = {
        {false, BASS_ACTIVE_PLAYING, 128, false, true, ""},
        {true, BASS_ACTIVE_PLAYING, 0, false, false, "Playing"},
        {true, BASS_ACTIVE_PAUSED, 128, false, true, "Paused | 128 kbps | REC"},
        {true, BASS_ACTIVE_STOPPED, 0, false, false, "Stopped"},
        {true, BASS_ACTIVE_PLAYING, 192, true, false, "Playing | ~192 kbps VBR"},
        {true, BASS_ACTIVE_STALLED, 64, false, false, "64 kbps"},
        {true, BASS_ACTIVE_PAUSED_DEVICE, 0, false, true, "REC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusStateText(c.open, c.activity, c.kbps, c.vbr, c.rec), c.expected)
            << c.expected;
}

// The title is the bare app name unless both flags are true. Empty or placeholder titles fall back
// to the entry's file name, taken after the last slash of a path or URL with the query cut off.
TEST(WindowTitle, Rules) {
    EXPECT_EQ(WindowTitleText(false, true, "Song", "/m/a.mp3"), "Tunelark");
    EXPECT_EQ(WindowTitleText(true, false, "Song", ""), "Tunelark");
    EXPECT_EQ(WindowTitleText(true, true, "Artist - Song", "/m/a.mp3"), "Tunelark - Artist - Song");
    for (const char* none : {"", "No title", "Nothing playing"})
        EXPECT_EQ(WindowTitleText(true, true, none, "/music/x y.flac"), "Tunelark - x y.flac");
    EXPECT_EQ(WindowTitleText(true, true, "", "http://radio.example/live/stream.mp3?sid=1"),
              "Tunelark - stream.mp3");
    EXPECT_EQ(EntryFileName("C:\\Music\\a.mp3"), "a.mp3");
    EXPECT_EQ(EntryFileName("plain"), "plain");
    // A file name in Latin-1 and a title with control characters: one line
    // of valid UTF-8, never empty, never endless.
    EXPECT_EQ(WindowTitleText(true, true, "", "/m/Caf\xE9.flac"), "Tunelark - Caf\xC3\xA9.flac");
    // The CR LF pair turns into one space and the trailing control character is dropped.
    EXPECT_EQ(WindowTitleText(true, true, "A\r\nB\x01", "/m/a.mp3"), "Tunelark - A B");
    // A 4000-character title yields a 300-byte title line, app name included.
    EXPECT_EQ(WindowTitleText(true, true, std::string(4000, 'x'), "/m/a.mp3").size(), 300u);
}

// Colon-separated fields count hours, minutes and seconds from the right, and an empty last field
// is ignored ("10:" gives 10). Unreadable or non-finite text gives -1, a negative number is kept,
// and a huge hours field is clamped to the largest long long times 3600.
TEST(JumpToTime, Parser) {
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"1:02:03", 3723}, {"2:30", 150}, {"95.5", 95.5}, {"0", 0},
        {" 1:5", 65},      {"10:", 10},   {"1.5:30", 1.5}, {"abc", -1},
        {"", -1},          {"-5", -5},    {"inf", -1},     {"nan", -1},
        {"1e999", -1},     {"99999999999999999999:0:0", 9223372036854775807.0 * 3600},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseJumpTime(c.text), c.seconds) << c.text;
    // Only the first 63 characters are read.
    EXPECT_DOUBLE_EQ(ParseJumpTime(std::string(62, ' ') + "12"), 1);
}

// The scheme must start the text, may be in any letter case and must be followed by "://". A
// leading space or a single slash fails.
TEST(OpenUrl, PrefillOnlyForHttpInAnyCase) {
    EXPECT_TRUE(StartsWithHttpScheme("http://a"));
    EXPECT_TRUE(StartsWithHttpScheme("HTTPS://A/b"));
    EXPECT_TRUE(StartsWithHttpScheme("hTtP://"));
    EXPECT_FALSE(StartsWithHttpScheme("ftp://a"));
    EXPECT_FALSE(StartsWithHttpScheme(" http://a"));
    EXPECT_FALSE(StartsWithHttpScheme("http:/"));
    EXPECT_FALSE(StartsWithHttpScheme(""));
}

TEST(OpenFile, FiltersInOrder) {
    const auto& f = OpenFileFilters();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].name, "All Supported");
    EXPECT_NE(f[0].patterns.find("*.pls"), std::string::npos);
    EXPECT_EQ(f[2].patterns, "*.wmv;*.mp4");
    EXPECT_EQ(f[3].patterns, "*.m3u;*.m3u8;*.pls");
    EXPECT_EQ(f[4].name, "All Files (*.*)");
}

TEST(OpenFile, PatternsIgnoreLetterCase) {
    // Each letter becomes a bracket holding both cases, while digits, dots, stars and separators
    // stay as they are.
    EXPECT_EQ(CaseFreePatterns("*.mp3;*.M4a"), "*.[mM][pP]3;*.[mM]4[aA]");
    EXPECT_EQ(CaseFreePatterns("*.*"), "*.*");
}

// SaveTargetFor adds the extension when the chosen name lacks one. askReplace is true only when
// that addition names an existing file, since the dialog already asked about the name it returned.
TEST(SaveFile, AddedExtensionAsksBeforeReplacing) {
    char folder[] = "/tmp/tl-save-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/mix.m3u") << "#EXTM3U\r\n";
    const struct {
        std::string chosen;
        std::string path;
        bool ask;
    } cases[] = {
        {dir + "/mix", dir + "/mix.m3u", true},    // typed without the extension: the dialog did not ask
        {dir + "/new", dir + "/new.m3u", false},
        {dir + "/mix.m3u", dir + "/mix.m3u", false},  // the dialog itself asked about this name
        {dir + "/a.b/list", dir + "/a.b/list.m3u", false},  // a dot in a folder name is no extension
    };
    for (const auto& c : cases) {
        const SaveTarget t = SaveTargetFor(c.chosen, "m3u");
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.askReplace, c.ask) << c.chosen;
    }
    EXPECT_EQ(ReplaceQuestion(dir + "/mix.m3u"), "mix.m3u already exists.\nDo you want to replace it?");
    std::filesystem::remove_all(dir);
}

// Only the first ten paths get items, numbered &1 to &9 and then &0, each showing the name after
// the last slash or backslash. The last case shows the line-break byte turned into a space and the
// name coming out re-encoded.
TEST(RecentMenu, NumbersOneToNineThenZero) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back("/m/f" + std::to_string(i) + ".mp3");
    paths[1] = "C:\\A\\x.mp3";
    const auto texts = RecentMenuTexts(paths);
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0], "&1 f0.mp3");
    EXPECT_EQ(texts[1], "&2 x.mp3");
    EXPECT_EQ(texts[9], "&0 f9.mp3");
    EXPECT_EQ(RecentMenuTexts({"/m/Caf\xE9\n.mp3"}), std::vector<std::string>{"&1 Caf\xC3\xA9 .mp3"});
}

// Utf16LeBytes ends with a two-byte zero terminator. Decoding stops at a zero unit or the end of
// the data, drops an odd last byte, replaces a lone surrogate and returns empty for a null
// pointer.
TEST(ForwardedPath, Utf16RoundTripAndBadInput) {
    const std::string path = "/tmp/Música/日本/🎵 song.mp3";
    const auto bytes = Utf16LeBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    EXPECT_EQ(Utf8FromUtf16Le(bytes.data(), bytes.size()), path);
    // No NUL, an odd byte count and a lone surrogate: bounded, no crash.
    const uint8_t noNul[] = {'a', 0, 'b', 0, 'c'};
    EXPECT_EQ(Utf8FromUtf16Le(noNul, sizeof noNul), "ab");
    const uint8_t lone[] = {0x00, 0xD8, 'x', 0};
    EXPECT_EQ(Utf8FromUtf16Le(lone, sizeof lone), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8FromUtf16Le(nullptr, 10), "");
    // A name in another encoding arrives with the same bytes.
    for (const std::string name : {"/m/Caf\xE9.mp3", "/m/\xC3\xA9\xFF\xC3.mp3", "/m/\xED\xA0\x80"}) {
        const auto units = Utf16LeBytes(name);
        EXPECT_EQ(Utf8FromUtf16Le(units.data(), units.size()), name);
    }
}

// Works from a fresh subfolder read back with getcwd. Relative paths are joined to it, leading "."
// and ".." are resolved, an inner ".." is kept, and absolute paths, URLs and empty text pass
// unchanged. The old folder is restored at the end.
TEST(CommandLine, RelativePathsBecomeAbsoluteFromTheCurrentFolder) {
    test::TempDir dir;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    const std::string sub = dir.File("music");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(sub.c_str()), 0);
    char real[4096];
    ASSERT_NE(::getcwd(real, sizeof real), nullptr);  // $TMPDIR itself may be a link
    const std::string cwd = real, parent = cwd.substr(0, cwd.rfind('/'));
    const std::vector<std::string> in = {"a.mp3", "./b c.mp3", "../other/x.flac", "d/../e.mp3", "/abs/f.mp3",
                                         "http://radio.example/live", "", "."};
    const std::vector<std::string> want = {cwd + "/a.mp3", cwd + "/b c.mp3", parent + "/other/x.flac",
                                           cwd + "/d/../e.mp3",  // a link may stand before ".."
                                           "/abs/f.mp3", "http://radio.example/live", "", cwd};
    EXPECT_EQ(AbsoluteArguments(in), want);
    ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace tl
