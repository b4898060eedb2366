/*
 * Tests for the folder scan and the helpers built on it. Each test builds a throwaway tree with
 * TempTree, runs one entry point on it and compares the resulting paths. The entry points are the
 * extension filter, the recursive scan, the byte-ordered tree listing, loading the folder around
 * one file, and turning clipboard file lists or text into playlist entries. The recursive scan's
 * rules are checked one per test: links and non-regular files are skipped, recursion stops 32
 * levels down, unreadable folders are skipped, and names are ordered with case folded.
 */
#include "playlist/folder_scan.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "playlist/temp_tree.h"

namespace tl {
namespace {

using test::TempTree;

// Sorts bytewise, for tests that check membership rather than scan order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct ExtensionCase {
    const char* path;
    bool taken;
};
constexpr ExtensionCase kExtensions[] = {
    {"x.Mp3", true},       {"y.mp2", false},     {"a.MIDI", true},      {"song.flac", true},
    {"a.tar.opus", true},  {"a.flac.txt", false}, {"noextension", false}, {"dir.mp3/readme", false},
    {"list.m3u", false},   {".dsf", true},       {"a.wv", true},        {"a.mp3 ", false},
};

TEST(ScanExtensionsTest, LowerCasedLastExtensionDecides) {
    for (const auto& c : kExtensions) EXPECT_EQ(HasScanExtension(c.path), c.taken) << c.path;
    // The extension comes back lower-cased with its dot, or empty when the name has none.
    EXPECT_EQ(ExtensionOf("A/B.FlAc"), ".flac");
    EXPECT_EQ(ExtensionOf("none"), "");
}

TEST(ScanFolderRecursiveTest, TakesAudioFilesOfTheTreeAndNoLinks) {
    TempTree t;
    t.File("a.mp3");
    t.File("b.TXT");
    t.File("sub/c.flac");
    t.File("sub/deeper/d.Ogg");
    t.File("sub/notes.doc");
    t.Folder("empty");
    // Links never followed or taken: a loop to the root, a link to a file,
    // a dangling link.
    ASSERT_EQ(symlink(t.Root().c_str(), t.Path("sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(t.Path("a.mp3").c_str(), t.Path("link.mp3").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/x.mp3", t.Path("dangling.mp3").c_str()), 0);
    // A FIFO with an audio extension is not a regular file and is absent from the expected list.
    ASSERT_EQ(mkfifo(t.Path("pipe.mp3").c_str(), 0600), 0);

    // The scan appends, so the entry placed before it must survive in front.
    std::vector<std::string> out = {"kept"};
    ScanFolderRecursive(t.Root(), out, 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "kept");
    out.erase(out.begin());
    EXPECT_EQ(Sorted(out), (std::vector<std::string>{t.Path("a.mp3"), t.Path("sub/c.flac"),
                                                     t.Path("sub/deeper/d.Ogg")}));
}

TEST(ScanFolderRecursiveTest, StopsThirtyTwoLevelsBelowTheStart) {
    TempTree t;
    std::string rel;
    // Level n holds fN.mp3 under n nested "d" folders, from f0 at the root down to f35.
    for (int level = 0; level <= 35; ++level) {
        t.File(rel + "f" + std::to_string(level) + ".mp3");
        rel += "d/";
    }
    std::vector<std::string> out;
    ScanFolderRecursive(t.Root(), out, 0);
    EXPECT_EQ(out.size(), 33u);  // levels 0 .. 32
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const std::string& p) { return p.ends_with("/f32.mp3"); }));
    EXPECT_FALSE(std::any_of(out.begin(), out.end(), [](const std::string& p) { return p.ends_with("/f33.mp3"); }));
}

// Scans as an ordinary user: as root every folder is readable, so the scan
// then runs in a child process that has given up root.
std::vector<std::string> ScanAsUser(const std::string& folder) {
    if (geteuid() != 0) {
        std::vector<std::string> out;
        ScanFolderRecursive(folder, out, 0);
        return out;
    }
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The group is dropped before the user, because after setuid a non-root process can no
        // longer change its group; exit code 2 marks that failure.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::vector<std::string> out;
        ScanFolderRecursive(folder, out, 0);
        std::string joined;
        for (const auto& p : out) joined += p + "\n";
        // Paths go back newline-terminated; _exit skips the atexit handlers and stdio flushing the
        // child inherited from the test process, and code 3 marks a short write.
        const bool ok = write(fds[1], joined.data(), joined.size()) == static_cast<ssize_t>(joined.size());
        _exit(ok ? 0 : 3);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(fds[1]);
    std::string joined;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) joined.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed child yields a one-entry sentinel list, which makes the caller's comparison fail.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed"};
    std::vector<std::string> out;
    // Every path ends in '\n', so the text after the last one is empty and is not added.
    for (std::size_t start = 0, end; (end = joined.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(joined.substr(start, end - start));
    }
    return out;
}

TEST(ScanFolderRecursiveTest, MissingOrUnreadableFolderContributesNothing) {
    TempTree t;
    t.File("open/a.mp3");
    t.File("closed/b.mp3");
    t.File("closed/inner/c.mp3");
    std::vector<std::string> out;
    ScanFolderRecursive(t.Path("missing"), out, 0);
    EXPECT_TRUE(out.empty());
    // The folders are opened to everyone so the unprivileged child can enter them; then "closed"
    // is locked, which also hides "closed/inner" even though that folder is readable.
    for (const char* folder : {"", "/open", "/closed", "/closed/inner"}) chmod((t.Root() + folder).c_str(), 0755);
    ASSERT_EQ(chmod(t.Path("closed").c_str(), 0), 0);
    EXPECT_EQ(ScanAsUser(t.Root()), (std::vector<std::string>{t.Path("open/a.mp3")}));
}

// The folder D is placed among the files by its name and its contents are listed at that spot. The
// two names that begin with multibyte UTF-8 sort after the ASCII names, in folded order rather
// than byte order.
TEST(ScanFolderRecursiveTest, EachFolderInNameOrderWithoutRegardToCase) {
    TempTree t;
    // Neither creation order, nor its reverse, nor byte order is name order.
    for (const char* name : {"b.mp3", "D/x.mp3", "a.mp3", "C.mp3", "\xc3\x89t\xc3\xa9.mp3", "\xc3\xa9" "a.mp3"})
        t.File(name);
    std::vector<std::string> out;
    ScanFolderRecursive(t.Root(), out, 0);
    EXPECT_EQ(out, (std::vector<std::string>{t.Path("a.mp3"), t.Path("b.mp3"), t.Path("C.mp3"), t.Path("D/x.mp3"),
                                             t.Path("\xc3\xa9" "a.mp3"), t.Path("\xc3\x89t\xc3\xa9.mp3")}));
    // Folder entries of playlist files and pasted folders use this scan.
    EXPECT_TRUE(NameLessNoCase("track2.mp3", "TRACK3.mp3"));
    // 'A' (0x41) sorts below 'a' (0x61).
    EXPECT_TRUE(NameLessNoCase("ABC", "abc"));  // equal when folded: byte order decides
    EXPECT_FALSE(NameLessNoCase("abc", "ABC"));
    EXPECT_TRUE(NameLessNoCase("z", "\xff"));  // invalid UTF-8 after all text
}

// Byte order puts "Sub" before "b.MP3" because 'S' is 0x53 and 'b' is 0x62; c.flac comes before
// the contents of c.flac.d, and a.txt is left out.
TEST(SortedFolderTreeTest, OrdinalOrderPutsUpperCaseFirst) {
    TempTree t;
    t.File("b.MP3");
    t.File("a.txt");
    t.File("Sub/c.flac");
    t.File("Sub/c.flac.d/x.wav");
    EXPECT_EQ(SortedFolderTree(t.Root()),
              (std::vector<std::string>{t.Path("Sub/c.flac"), t.Path("Sub/c.flac.d/x.wav"), t.Path("b.MP3")}));
}

TEST(LoadFolderOfFileTest, ListsTheFolderInNameOrderAndFindsTheFile) {
    TempTree t;
    // Created in reverse name order: the listing must not follow creation.
    for (int i = 12; i >= 1; --i) t.File((i < 10 ? "track0" : "track") + std::to_string(i) + ".mp3");
    t.File("cover.jpg");
    t.File("sub/other.mp3");
    std::vector<std::string> list = {"old"};
    // The old list is replaced by the 12 tracks of this folder only, without cover.jpg or
    // subfolders; track07 sits at zero-based index 6.
    const int index = LoadFolderOfFile(t.Path("track07.mp3"), list);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(list.front(), t.Path("track01.mp3"));
    EXPECT_EQ(list.back(), t.Path("track12.mp3"));
    EXPECT_EQ(std::count(list.begin(), list.end(), t.Path("sub/other.mp3")), 0);

    // Names compare exactly (Linux names are case-sensitive): no match gives 0.
    EXPECT_EQ(LoadFolderOfFile(t.Path("TRACK07.mp3"), list), 0);
    EXPECT_EQ(list.size(), 12u);
}

// A file of a type the scan does not take, in a folder with no audio, leaves an empty list. A bare
// name with no folder part, or a file in a missing folder, leaves a list holding just that path;
// all three return index 0.
TEST(LoadFolderOfFileTest, EdgeCasesOfPathAndFolder) {
    TempTree t;
    t.File("mods/tune.xm");
    t.File("mods/readme.txt");
    std::vector<std::string> list = {"old"};

    // A type the scan does not take, alone with other non-audio files.
    EXPECT_EQ(LoadFolderOfFile(t.Path("mods/tune.xm"), list), 0);
    EXPECT_TRUE(list.empty());

    EXPECT_EQ(LoadFolderOfFile("song.mp3", list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"song.mp3"}));

    EXPECT_EQ(LoadFolderOfFile(t.Path("missing/x.mp3"), list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{t.Path("missing/x.mp3")}));
}

TEST(ClipboardEntriesTest, FileListComesBeforeText) {
    TempTree t;
    const std::string song = t.File("x.Mp3");
    t.File("y.mp2");
    t.File("dir/z.flac");
    const std::string text = "http://radio.example/stream\n";
    // y.mp2 is not taken, the missing file and the empty string are dropped, and "dir" expands to
    // its audio; the text is ignored because the file list gave entries.
    EXPECT_EQ(ClipboardEntriesFrom({song, t.Path("y.mp2"), t.Path("missing.mp3"), "", t.Path("dir")}, text),
              (std::vector<std::string>{song, t.Path("dir/z.flac")}));
    // Nothing usable in the file list: the text is read.
    EXPECT_EQ(ClipboardEntriesFrom({t.Path("y.mp2")}, text),
              (std::vector<std::string>{"http://radio.example/stream"}));
    // A 40000-character name and empty text give nothing.
    EXPECT_EQ(ClipboardEntriesFrom({std::string(40000, 'a')}, {}), std::vector<std::string>{});
}

TEST(ClipboardEntriesTest, TextLinesAreUrlsOrPaths) {
    TempTree t;
    t.File("dir/a.mp3");
    t.File("dir/b.txt");
    // Lines may end in \r\n, \r or \n; spaces and tabs around a line are trimmed, and blank lines
    // are skipped. A line with the upper-case scheme is not taken, and neither are b.txt or a
    // missing file; the folder line expands to its audio file.
    const std::string text = "  \thttps://radio.example/live  \r\n\r\n" + t.Path("dir") +
                             "\rHTTP://radio.example/upper\nmms://m.example/s\n\t\nrtsp://r.example/x\r" +
                             t.Path("dir/b.txt") + "\n" + t.Path("nothing.mp3");
    EXPECT_EQ(ClipboardEntriesFrom({}, text),
              (std::vector<std::string>{"https://radio.example/live", t.Path("dir/a.mp3"), "mms://m.example/s",
                                        "rtsp://r.example/x"}));
    EXPECT_TRUE(ClipboardEntriesFrom({}, "").empty());
}

}  // namespace
}  // namespace tl
