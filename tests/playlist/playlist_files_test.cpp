/*
 * Tests the playlist helpers: classifying names and URLs as playlists, turning a playlist line
 * into a full path or address, reading M3U and PLS files from disk, writing M3U files, and picking
 * stream addresses or named stations out of downloaded playlist text. File-based tests build their
 * inputs in a TempTree, so each case gets its own folder. They compare whole entry vectors, so
 * order, count and resolved paths are checked together. The writer test reads its output back
 * through the same reader, so the round trip is checked as well.
 */
#include "playlist/playlist_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "playlist/temp_tree.h"

namespace tl {
namespace {

using test::ReadBytes;
using test::TempTree;
using Entries = std::vector<std::string>;

// The file and URL answers can differ because a URL's query part is ignored while a file name
// keeps it. So "stream.mp3?list.m3u" counts as a file ending in .m3u, but as a URL it points to an
// mp3. The extension matches in any case, and only at the very end of the name, so "a.m3u.bak" is
// neither.
TEST(PlaylistKindTest, FilesAndUrlsByExtension) {
    struct Case {
        const char* text;
        bool file;
        bool url;
    };
    const Case cases[] = {
        {"a.m3u", true, true},
        {"A.M3U8", true, true},
        {"x/list.Pls", true, true},
        {"http://h.example/radio.PLS?sid=1&x=y.mp3", false, true},
        {"http://h.example/radio.m3u?", false, true},
        {"http://h.example/stream.mp3?list.m3u", true, false},
        {"a.m3u.bak", false, false},
        {"playlist", false, false},
        {"http://h.example:8000/", false, false},
    };
    // Streaming the text into each expectation names the failing case in the test output.
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlaylistFile(c.text), c.file) << c.text;
        EXPECT_EQ(IsPlaylistUrl(c.text), c.url) << c.text;
    }
}

// Addresses with the http or ftp scheme pass through unchanged in any case. mms and a bare drive
// letter are joined to the base like any relative name. Backslashes become slashes, a leading
// backslash makes the entry absolute, and ".." is kept as text rather than collapsed.
TEST(ResolvePlaylistEntryTest, UrlsAbsoluteAndRelativeEntries) {
    const std::string base = "/music/lists/";
    const std::pair<const char*, std::string> cases[] = {
        {"HTTP://radio.example:8000/live", "HTTP://radio.example:8000/live"},
        {"ftp://f.example/a.mp3", "ftp://f.example/a.mp3"},
        {"/abs/song.mp3", "/abs/song.mp3"},
        {"sub\\song.mp3", base + "sub/song.mp3"},
        {"\\root\\song.mp3", "/root/song.mp3"},
        {"C:", base + "C:"},
        {"mms://m.example/s", base + "mms://m.example/s"},
        {"../up.mp3", base + "../up.mp3"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ResolvePlaylistEntry(base, line), expected) << line;
    // With an empty base, a relative entry comes back exactly as written, with no slash added in
    // front.
    EXPECT_EQ(ResolvePlaylistEntry("", "a.mp3"), "a.mp3");
}

// The BOM, CRLF endings, header, #EXTINF and comment lines, and blank or whitespace-only lines are
// all dropped. Leading and trailing spaces and tabs are trimmed. A relative entry is resolved
// against the list's own folder, and the last line is read even without a line ending.
TEST(M3uReaderTest, BomCrLfCommentsAndRelativeLine) {
    TempTree t;
    const std::string list = t.File("list.m3u", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:123,Artist - Song\r\n"
                                                "  sub\\song.mp3\t \r\n\r\n   \r\n# comment\r\n"
                                                "http://radio.example/live\r\n/abs/x.ogg");
    EXPECT_EQ(ReadPlaylistFile(list),
              (Entries{t.Path("sub/song.mp3"), "http://radio.example/live", "/abs/x.ogg"}));
}

// A line naming an existing folder is replaced by files found under it, here a.mp3 but not
// cover.png. A folder that does not exist stays a single entry, trailing slash included.
TEST(M3uReaderTest, FolderLineIsReplacedByItsTree) {
    TempTree t;
    t.File("music/a.mp3");
    t.File("music/cover.png");
    const std::string list = t.File("list.m3u8", "music\nmissing/\n");
    EXPECT_EQ(ReadPlaylistFile(list), (Entries{t.Path("music/a.mp3"), t.Path("missing/")}));
}

// Each line is tried as UTF-8 first, then as Windows-1252 re-encoded to UTF-8. A line holding a
// byte defined in neither is dropped, which is why five lines give four entries.
TEST(M3uReaderTest, LinesDecodeAsUtf8ThenWindows1252) {
    TempTree t;
    const std::string list = t.File("mixed.m3u",
                                    "/m/caf\xC3\xA9.mp3\n"          // UTF-8
                                    "/m/caf\xE9 \x80 \x9F.mp3\n"    // Windows-1252: e-acute, euro, Y-diaeresis
                                    "/m/bad\x81.mp3\n"              // undefined in both: skipped
                                    "/m/overlong\xC0\xAF.mp3\n"     // overlong form: not UTF-8, read as 1252
                                    "/m/surrogate\xED\xA0\x80.mp3\n");
    const Entries entries = ReadPlaylistFile(list);
    // ASSERT rather than EXPECT, so the indexing below never runs past the end.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], "/m/caf\xC3\xA9.mp3");
    EXPECT_EQ(entries[1], "/m/caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8.mp3");
    EXPECT_EQ(entries[2], "/m/overlong\xC3\x80\xC2\xAF.mp3");
    EXPECT_EQ(entries[3], "/m/surrogate\xC3\xAD\xC2\xA0\xE2\x82\xAC.mp3");
}

// The 5001-byte line becomes two entries. The first 4095 bytes still start with a slash and stay
// absolute. The remaining 906 bytes no longer do, so they are resolved against the list's folder.
TEST(M3uReaderTest, LongLinesAreReadInPiecesOf4095Bytes) {
    TempTree t;
    const std::string longName = "/" + std::string(5000, 'a');
    const std::string list = t.File("long.m3u", longName + "\n/next.mp3\n");
    const Entries entries = ReadPlaylistFile(list);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], longName.substr(0, 4095));
    EXPECT_EQ(entries[1], t.Path(longName.substr(4095)));  // the rest is relative
    EXPECT_EQ(entries[2], "/next.mp3");
}

// The fixed seed makes the same 256 KiB of noise on every run, so a failure repeats. Whatever
// entries survive may hold tab but no other control character.
TEST(M3uReaderTest, BinaryDataGivesNoControlCharacters) {
    TempTree t;
    std::mt19937 random(12345);
    std::string bytes(256 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const Entries entries = ReadPlaylistFile(t.File("noise.m3u", bytes));
    for (const std::string& e : entries) {
        EXPECT_TRUE(std::none_of(e.begin(), e.end(), [](char c) { return c != '\t' && static_cast<unsigned char>(c) < 0x20; }));
    }
}

// Each unusable input gives an empty list rather than an error: a missing path, a folder, a named
// pipe, and a file with no extension at all.
TEST(M3uReaderTest, MissingUnreadableSelfNamingAndExtensionless) {
    TempTree t;
    EXPECT_TRUE(ReadPlaylistFile(t.Path("missing.m3u")).empty());
    EXPECT_TRUE(ReadPlaylistFile(t.Folder("folder.m3u")).empty());
    ASSERT_EQ(mkfifo(t.Path("pipe.m3u").c_str(), 0600), 0);
    EXPECT_TRUE(ReadPlaylistFile(t.Path("pipe.m3u")).empty());  // never waits for a writer
    EXPECT_TRUE(ReadPlaylistFile(t.File("noextension", "/a.mp3\n")).empty());
    // A playlist naming itself is just an entry: no recursion.
    const std::string self = t.File("self.m3u", "self.m3u\n");
    EXPECT_EQ(ReadPlaylistFile(self), (Entries{self}));
    // Any other extension is read as M3U.
    EXPECT_EQ(ReadPlaylistFile(t.File("list.txt", "/a.mp3\n")), (Entries{"/a.mp3"}));
}

// Keys match in any case, with spaces around '=' trimmed. Title and Version lines are ignored and
// NumberOfEntries is not relied on. Reading stops at the first missing number, so File4, after the
// gap at 3, is never reached.
TEST(PlsReaderTest, ReadsUntilTheFirstGap) {
    TempTree t;
    const std::string pls = t.File("radio.pls",
                                   "[Playlist]\r\nNumberOfEntries=4\r\n"
                                   "file1 = http://radio.example:8000/live\r\n"
                                   "Title1=Radio\r\n"
                                   "FILE2=music\\a.mp3\r\n"
                                   "File4=/never.mp3\r\nVersion=2\r\n");
    EXPECT_EQ(ReadPlaylistFile(pls), (Entries{"http://radio.example:8000/live", t.Path("music/a.mp3")}));
}

// 1005 numbered entries are written but only the first 1000 are read, ending at /s/1000.mp3.
TEST(PlsReaderTest, ReadsAtMostAThousandEntries) {
    TempTree t;
    std::string text = "[playlist]\n";
    for (int i = 1; i <= 1005; ++i) text += "File" + std::to_string(i) + "=/s/" + std::to_string(i) + ".mp3\n";
    const Entries entries = ReadPlaylistFile(t.File("big.pls", text));
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.back(), "/s/1000.mp3");
    EXPECT_TRUE(ReadPlaylistFile(t.File("empty.pls", "")).empty());
    // The explicit length of 14 keeps the leading NUL byte and everything after it; built from a
    // plain C string, the text would end at that byte and be empty.
    EXPECT_TRUE(ReadPlaylistFile(t.File("garbage.pls", std::string("\0\xFF[playlist\n=\n", 14))).empty());
}

// The entries cover a non-ASCII name, a URL with a query, a name starting with '#', and a
// duplicate. This shows the writer keeps order and duplicates, and that the reader returns exactly
// what was written.
TEST(PlaylistWriterTest, SavedFileReadsBackTheSameEntries) {
    TempTree t;
    const Entries entries = {"/music/caf\xC3\xA9/01 - Song.mp3", "http://radio.example:8000/live?x=1",
                             "/music/#hash.flac", "/music/a.mp3", "/music/a.mp3"};
    const std::string path = t.Path("saved.m3u");
    ASSERT_TRUE(WritePlaylistFile(path, entries));
    // The saved form is a BOM, the #EXTM3U header, then one entry per line with CRLF endings, with
    // no #EXTINF lines.
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF#EXTM3U\r\n/music/caf\xC3\xA9/01 - Song.mp3\r\n"
                               "http://radio.example:8000/live?x=1\r\n/music/#hash.flac\r\n"
                               "/music/a.mp3\r\n/music/a.mp3\r\n");
    // "#hash.flac" follows a folder, so its line does not start with "#".
    EXPECT_EQ(ReadPlaylistFile(path), entries);

    // Replacing keeps nothing of the old file.
    ASSERT_TRUE(WritePlaylistFile(path, {"/x.mp3"}));
    EXPECT_EQ(ReadPlaylistFile(path), (Entries{"/x.mp3"}));
    // Saving into a folder that does not exist fails instead of creating the folder.
    EXPECT_FALSE(WritePlaylistFile(t.Path("missing/saved.m3u"), entries));
}

// PLS is tried first: the File1 key in any case, its value trimmed of spaces, tabs and CR.
// Otherwise the first line that is not a comment and starts with an http or https address is
// taken, trimmed; ftp lines and broken schemes are passed over. A PLS header with no File1 falls
// through to that scan, and text with no such address gives an empty string.
TEST(FirstStreamOfPlaylistTextTest, PlsThenM3uThenBareUrl) {
    const std::pair<std::string, std::string> cases[] = {
        {"[playlist]\nNumberOfEntries=1\nFile1= \thttp://a.example/live \r\nTitle1=A\n", "http://a.example/live"},
        {"[PLAYLIST]\r\nFILE1=http://A.example/Live\r\n", "http://A.example/Live"},
        {"#EXTM3U\n#EXTINF:-1,Radio\n  http://b.example/s  \r\nhttp://c.example/\n", "http://b.example/s"},
        {"#http://comment.example\nhtt\nftp://f.example\nhttps://d.example/x\n", "https://d.example/x"},
        {"[playlist]\nnothing here\nhttp://e.example/x\n", "http://e.example/x"},
        {"<html>no stream</html>", ""},
        {"", ""},
    };
    for (const auto& [text, url] : cases) EXPECT_EQ(FirstStreamOfPlaylistText(text), url) << text;
}

// Entries 1 to 25 are written except 3, and entry 2 has no Title line. Unlike ReadPlaylistFile, a
// gap is skipped instead of ending the read. Only numbers up to 20 are read, so 19 stations come
// back. A missing title becomes "Stream" plus the number, and titles are trimmed.
TEST(ReadStationListTest, PlsReadsTwentyNamedEntriesAndSkipsGaps) {
    std::string pls = "[playlist]\n";
    for (int i = 1; i <= 25; ++i) {
        if (i == 3) continue;
        pls += "File" + std::to_string(i) + "=http://s.example/" + std::to_string(i) + "\n";
        if (i != 2) pls += "Title" + std::to_string(i) + "= Station " + std::to_string(i) + "\n";
    }
    const std::vector<StationListEntry> stations = ReadStationList(pls);
    ASSERT_EQ(stations.size(), 19u);
    EXPECT_EQ(stations[0].name, "Station 1");
    EXPECT_EQ(stations[1].name, "Stream 2");
    EXPECT_EQ(stations[1].url, "http://s.example/2");
    EXPECT_EQ(stations[2].url, "http://s.example/4");
    EXPECT_EQ(stations.back().url, "http://s.example/20");
}

TEST(ReadStationListTest, M3uNamesFromExtinf) {
    const std::vector<StationListEntry> stations = ReadStationList(
        "#EXTM3U\r\n#EXTINF:-1,Jazz FM\r\nhttp://j.example/live\r\n"
        "#EXTINF:-1 no comma\r\nhttp://n.example/x\r\n"
        "relative.mp3\r\nhttp://plain.example/y\r\n");
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0].name, "Jazz FM");
    EXPECT_EQ(stations[1].name, "Stream 2");
    EXPECT_EQ(stations[1].url, "http://n.example/x");
    EXPECT_EQ(stations[2].name, "Stream 3");
    // A PLS header without entries falls back to the M3U form.
    EXPECT_EQ(ReadStationList("[playlist]\nhttp://x.example/a\n").size(), 1u);
}

}  // namespace
}  // namespace tl
