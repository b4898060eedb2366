/*
 * Tests the profile-style ini Document and the one-call file functions built on it. Parse reads
 * text; GetString and GetInt answer lookups by section and key, ignoring case; WriteString and
 * WriteSection edit while keeping every other line; and Text renders the result. The file tests
 * check that saves go through a temporary file plus rename, so failed, cut-short or refused saves
 * leave the old file and no stray temporaries. IniFileTest gives each test its own temporary
 * folder and removes it afterwards.
 */
#include "platform/ini/ini.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tl::ini {
namespace {

// The sample repeats a key, spells one section name in two cases, and holds quoted values, a line
// without '=' and an empty value.
const char* kSample =
    "; leading comment\n"
    "[Playback]\n"
    "Volume = 80 \n"
    "Name=\"  quoted value  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Empty=\n"
    "Volume=99\n"
    "garbage line without equals\n"
    "\n"
    "[playback]\n"
    "Late=1\n"
    "[Other]\n"
    "Key=Value\n";

// One lookup: section, key, default and character limit, with the string expected back.
struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    std::size_t maxChars;
    const char* expected;
};

TEST(IniRead, FollowsProfileRules) {
    // The character limit applies to defaults as well, so "default" with limit 4 comes back as
    // "defa".
    const ReadCase cases[] = {
        {"Playback", "Volume", "", kNoLimit, "80"},           // trimmed; first of a repeated key
        {"PLAYBACK", "volume", "", kNoLimit, "80"},           // names ignore case
        {"Playback", "Name", "", kNoLimit, "  quoted value  "},  // quotes removed, inside kept
        {"Playback", "Single", "", kNoLimit, "x"},
        {"Playback", "Half", "", kNoLimit, "\"open"},         // unmatched quote stays
        {"Playback", "Empty", "dflt", kNoLimit, ""},          // present but empty is not missing
        {"Playback", "Missing", "dflt", kNoLimit, "dflt"},
        {"Playback", "Late", "d", kNoLimit, "d"},             // only the first section of a name counts
        {"Nowhere", "Key", "d", kNoLimit, "d"},
        {"Other", "Key", "", 3, "Val"},                       // cut to the limit
        {"Other", "Missing", "default", 4, "defa"},
    };
    Document d;
    d.Parse(kSample);
    for (const ReadCase& c : cases) {
        // The section and key go into the failure message, so a failing row can be found.
        EXPECT_EQ(d.GetString(c.section, c.key, c.def, c.maxChars), c.expected) << c.section << "/" << c.key;
    }
}

TEST(IniRead, CutNeverSplitsAUtf8Character) {
    Document d;
    // The limit counts characters, not bytes: 2 keeps the two 2-byte characters (4 bytes), and 3
    // keeps all 7 bytes.
    d.Parse("[S]\nK=\xC3\xA9\xC3\xA9\xE2\x82\xAC\n");  // "éé€"
    EXPECT_EQ(d.GetString("S", "K", "", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(d.GetString("S", "K", "", 3), "\xC3\xA9\xC3\xA9\xE2\x82\xAC");
}

TEST(IniRead, IntegersFollowProfileIntRules) {
    // Leading spaces and a sign are accepted and parsing stops at the first non-digit ("12abc"
    // gives 12, "1.9" gives 1). The value wraps in 32 bits: 4294967295 is 2^32−1 and gives −1,
    // while 4294967296 is 2^32 and gives 0.
    struct { const char* text; std::int32_t expected; } cases[] = {
        {"42", 42}, {"  -7", -7}, {"+5", 5}, {"12abc", 12}, {"abc", 0},
        {"4294967295", -1}, {"4294967296", 0}, {"-1", -1}, {"1.9", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.expected) << c.text;
    Document d;
    d.Parse("[S]\nEmpty=\nN=17\n");
    // An empty value yields the default for integers, unlike GetString, where a present but empty
    // value returns "".
    EXPECT_EQ(d.GetInt("S", "Empty", 5), 5);
    EXPECT_EQ(d.GetInt("S", "Missing", 6), 6);
    EXPECT_EQ(d.GetInt("S", "n", 6), 17);
}

TEST(IniRead, ByteOrderMarkAndCrLfAreAccepted) {
    Document d;
    d.Parse("\xEF\xBB\xBF[S]\r\nK=v\r\n");
    EXPECT_EQ(d.GetString("S", "K"), "v");
    // The byte order mark and the CRs are dropped on parse, so Text writes plain LF lines.
    EXPECT_EQ(d.Text(), "[S]\nK=v\n");
}

TEST(IniWrite, KeepsOtherLinesAndAddsAtSectionEnd) {
    Document d;
    d.Parse("; c\n[A]\nX=1\n; inner\nY=2\n\n[B]\nZ=3\n");
    ASSERT_TRUE(d.WriteString("a", "x", "10"));       // changes in place, keeps spelling
    ASSERT_TRUE(d.WriteString("A", "New", "n"));       // after the last line of A
    ASSERT_TRUE(d.WriteString("C", "K", "v"));         // new section at the end
    // The new key lands after Y=2 but before the blank line, and the new section goes after the
    // last line.
    EXPECT_EQ(d.Text(), "; c\n[A]\nX=10\n; inner\nY=2\nNew=n\n\n[B]\nZ=3\n[C]\nK=v\n");
}

TEST(IniWrite, NullValueDeletesKeyAndNullKeyDeletesSection) {
    Document d;
    d.Parse("[A]\nX=1\nY=2\n[B]\nZ=3\n");
    // A null value deletes one key, a null key deletes the whole section with its header, and
    // deleting from a missing section still returns true.
    ASSERT_TRUE(d.WriteString("A", "x", std::nullopt));
    ASSERT_TRUE(d.WriteString("b", std::nullopt, std::nullopt));
    ASSERT_TRUE(d.WriteString("Missing", "K", std::nullopt));
    EXPECT_EQ(d.Text(), "[A]\nY=2\n");
    EXPECT_FALSE(d.Find("A", "X"));
    ASSERT_TRUE(d.WriteString("A", "X", "back"));
    EXPECT_EQ(d.GetString("A", "X"), "back");
}

TEST(IniWrite, SectionReplacementAndEmptying) {
    Document d;
    d.Parse("[RecentFiles]\nFile0=a\nFile1=b\n[Keep]\nK=1\n");
    // An empty list empties the section but keeps its header; nullopt further below removes the
    // section itself.
    ASSERT_TRUE(d.WriteSection("RecentFiles", std::vector<std::string>{}));
    EXPECT_EQ(d.Text(), "[RecentFiles]\n[Keep]\nK=1\n");
    // The entry with an embedded newline is dropped, not split, so only File0 is read back;
    // ReadSection also ignores case.
    ASSERT_TRUE(d.WriteSection("RecentFiles", std::vector<std::string>{"File0=c", "bad\nline=x"}));
    EXPECT_EQ(d.ReadSection("recentfiles"), (std::vector<std::pair<std::string, std::string>>{{"File0", "c"}}));
    ASSERT_TRUE(d.WriteSection("Keep", std::nullopt));
    EXPECT_FALSE(d.HasSection("Keep"));
}

TEST(IniWrite, ValuesNeverAddLinesAndBadNamesAreRefused) {
    Document d;
    // Newlines in a value become spaces, so a value can never open a new section.
    ASSERT_TRUE(d.WriteString("S", "K", "a\n[Evil]\nX=1"));
    EXPECT_FALSE(d.HasSection("Evil"));
    EXPECT_EQ(d.GetString("S", "K"), "a [Evil] X=1");
    // Names holding ']', '=' or a newline, and an empty key, are refused with false.
    EXPECT_FALSE(d.WriteString("S]x", "K", "v"));
    EXPECT_FALSE(d.WriteString("S", "K=1", "v"));
    EXPECT_FALSE(d.WriteString("S", "K\nL", "v"));
    EXPECT_FALSE(d.WriteString("S", "", "v"));
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX, so each test works in a folder of its own.
        char tmpl[] = "/tmp/tl_ini_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/t.ini";
    }
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static std::string Slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // ls -A also counts hidden entries; -1 means the count could not be read. Tests use it to
    // prove that no temporary file is left.
    int CountFiles() const {
        std::string cmd = "ls -A '" + dir_ + "' | wc -l";
        FILE* p = ::popen(cmd.c_str(), "r");
        int n = -1;
        if (p) {
            if (std::fscanf(p, "%d", &n) != 1) n = -1;
            ::pclose(p);
        }
        return n;
    }
    std::string dir_, path_;
};

TEST_F(IniFileTest, OneCallFunctionsWorkOnTheFile) {
    // A missing file reads as empty, so the default comes back.
    EXPECT_EQ(GetPrivateProfileString("S", "K", "d", kNoLimit, path_), "d");  // no file yet
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", path_));
    ASSERT_TRUE(WritePrivateProfileString("S", "N", "12", path_));
    EXPECT_EQ(GetPrivateProfileString("s", "k", "d", kNoLimit, path_), "v");
    EXPECT_EQ(GetPrivateProfileInt("S", "N", 0, path_), 12);
    ASSERT_TRUE(WritePrivateProfileSection("S", std::vector<std::string>{"A=1"}, path_));
    // Writing section S replaces its whole content, so K and N are gone.
    EXPECT_EQ(Slurp(path_), "[S]\nA=1\n");
    EXPECT_EQ(CountFiles(), 1);  // no temporary left behind
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFileIntact) {
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "old", path_));
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    // The test skips when the process can still write to a 0500 folder, since the failure could
    // not then be produced.
    if (::access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder modes";
    Document d;
    ASSERT_TRUE(d.Load(path_));
    // Loading still works in the read-only folder; only Save, which needs a temporary file there,
    // has to fail.
    d.WriteString("S", "K", "new");
    EXPECT_FALSE(d.Save(path_));
    ::chmod(dir_.c_str(), 0700);
    EXPECT_EQ(Slurp(path_), "[S]\nK=old\n");
    EXPECT_EQ(CountFiles(), 1);
}

TEST_F(IniFileTest, WriteCutShortLeavesTheOldFileIntact) {
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "old", path_));
    Document d;
    ASSERT_TRUE(d.Load(path_));
    d.WriteString("S", "Big", std::string(64 * 1024, 'x'));
    // A file-size limit makes the write fail half way, as a full disk would.
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4,096 bytes is far below the 64 KiB value, so the write stops part way.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = d.Save(path_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(Slurp(path_), "[S]\nK=old\n");
    EXPECT_EQ(CountFiles(), 1);
}

TEST_F(IniFileTest, SaveReplacesByRenameAndKeepsTheMode) {
    ASSERT_TRUE(WriteFileAtomically(path_, "[S]\nK=1\n"));
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    struct stat before{};
    ::stat(path_.c_str(), &before);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "2", path_));
    struct stat after{};
    ::stat(path_.c_str(), &after);
    // A new inode shows that a file was renamed into place, yet the 0600 mode carries over.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, ANewSettingsFileIsTheOwnersAloneInAFolderLeftAsItWas) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    // With umask 022 a new file would usually be 0666 & ~022 = 0644; the test expects 0600 for the
    // file while the folder stays 0755.
    const mode_t old = ::umask(022);
    const bool saved = WritePrivateProfileString("S", "K", "1", path_);
    ::umask(old);
    ASSERT_TRUE(saved);
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(IniFileTest, UnreadableFileIsNeverOverwritten) {
    ASSERT_TRUE(WriteFileAtomically(path_, "[S]\nK=keep\n"));
    // With mode 0200 the file cannot be read, so a save would lose K=keep; the write has to
    // refuse.
    ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
    if (::access(path_.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(WritePrivateProfileString("S", "Other", "x", path_));
    ::chmod(path_.c_str(), 0600);
    EXPECT_EQ(Slurp(path_), "[S]\nK=keep\n");
}

TEST_F(IniFileTest, FifoInPlaceOfTheFileIsNeitherReadNorReplaced) {
    // Opening a FIFO for reading would block until a writer comes, so Load, read and write must
    // all give up at once and leave the FIFO in place.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    Document d;
    EXPECT_FALSE(d.Load(path_));  // returns at once instead of waiting for a writer
    EXPECT_EQ(GetPrivateProfileString("S", "K", "d", kNoLimit, path_), "d");
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", path_));
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Dotfile managers keep the file elsewhere and link to it: saves go to the
// file the link points to, and the link stays a link.
TEST_F(IniFileTest, SaveWritesThroughSymbolicLinks) {
    const std::string store = dir_ + "/store";
    ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileAtomically(store + "/real.ini", "[S]\nK=1\n"));
    // path_ points to store/hop, which points to real.ini; each relative target resolves from its
    // own link's folder.
    ASSERT_EQ(::symlink("store/hop", path_.c_str()), 0);         // relative, through a second link
    ASSERT_EQ(::symlink("real.ini", (store + "/hop").c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "2", path_));
    struct stat st{};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(store + "/real.ini"), "[S]\nK=2\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", kNoLimit, path_), "2");

    // A link to a file not made yet creates it there.
    const std::string dangling = dir_ + "/new.ini";
    // A link whose target does not exist yet gets the file created at that target.
    ASSERT_EQ(::symlink((store + "/later.ini").c_str(), dangling.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "3", dangling));
    EXPECT_EQ(Slurp(store + "/later.ini"), "[S]\nK=3\n");

    // A loop of links is refused.
    const std::string loop = dir_ + "/loop.ini";
    // The link points to itself, and the save must refuse it instead of looping.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    EXPECT_FALSE(WriteFileAtomically(loop, "x"));
}

// A save killed half way leaves its temporary; the next save removes it,
// but never one that another save is writing right now.
TEST_F(IniFileTest, StaleTemporariesGoAtTheNextSave) {
    // Each fake temporary holds 4,096 bytes; old ones get access and modification times 60 s in
    // the past.
    auto makeTemp = [&](const std::string& name, bool old) {
        const std::string p = dir_ + "/" + name;
        std::ofstream(p) << std::string(4096, 'x');
        if (old) {
            const struct timeval past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            ::utimes(p.c_str(), past);
        }
        return p;
    };
    // Only stale should be removed: busy is old but locked, young is recent, and other's suffix
    // lacks the shape of the rest.
    const std::string stale = makeTemp("t.ini.tmpAb12Cd", true);
    const std::string busy = makeTemp("t.ini.tmpZz99Yy", true);
    const std::string young = makeTemp("t.ini.tmpQq11Rr", false);
    const std::string other = makeTemp("t.ini.tmp-notours", true);
    const int held = ::open(busy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The exclusive flock on busy plays the part of a save that is still writing.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", path_));
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(busy.c_str(), F_OK), 0);
    EXPECT_EQ(::access(young.c_str(), F_OK), 0);
    EXPECT_EQ(::access(other.c_str(), F_OK), 0);
    ::close(held);
}

}  // namespace
}  // namespace tl::ini
