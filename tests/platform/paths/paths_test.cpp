/*
 * Tests the path helpers against a throwaway home folder. SetUp saves HOME, XDG_CONFIG_HOME,
 * XDG_DATA_HOME and TMPDIR, makes a fresh mkdtemp folder the new HOME and unsets both XDG
 * variables, so the home-based defaults apply. TearDown puts every saved variable back and deletes
 * the folder. The tests cover XDG folder lookup, reading the music folder from user-dirs.dirs, the
 * TMPDIR fallback, nested folder creation with a mode, the executable location and install marker,
 * Join, and opening only regular files without blocking.
 */
#include "platform/paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tl::paths {
namespace {

// A temporary home with its own XDG variables; restores the environment.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR is saved even though SetUp leaves it alone, because a test sets it and TearDown
        // must undo that.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* old = std::getenv(v);
            // nullopt marks a variable that was unset, so TearDown unsets it again rather than
            // setting it to an empty string.
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the created path afterwards.
        char tmpl[] = "/tmp/tl_paths_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        // The path is wrapped in single quotes so the shell reads it as one word.
        std::system(("rm -rf '" + home_ + "'").c_str());
    }
    // The ofstream truncates the file, so each call leaves only the given text and cases cannot
    // leak into each other.
    void UserDirs(const std::string& text) {
        ASSERT_TRUE(EnsureDir(home_ + "/.config"));
        std::ofstream(home_ + "/.config/user-dirs.dirs") << text;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string home_;
};

TEST_F(PathsTest, XdgFoldersFollowTheVariablesOrTheHome) {
    EXPECT_EQ(ConfigHome(), home_ + "/.config");
    EXPECT_EQ(DataHome(), home_ + "/.local/share");
    ::setenv("XDG_CONFIG_HOME", "/custom/config/", 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // The trailing slash is dropped from an absolute XDG_CONFIG_HOME.
    EXPECT_EQ(ConfigHome(), "/custom/config");
    // A relative XDG_DATA_HOME is ignored and the home-based default is used instead.
    EXPECT_EQ(DataHome(), home_ + "/.local/share");
}

TEST_F(PathsTest, MusicFolderFromUserDirs) {
    // An empty file gives the default, $HOME is expanded, a trailing slash is stripped, and a
    // relative, unquoted or home-itself value all fall back to home/Music.
    struct { const char* file; std::string expected; } cases[] = {
        {"", home_ + "/Music"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", home_ + "/Musik"},
        {"XDG_MUSIC_DIR=\"/srv/audio/\"\n", "/srv/audio"},
        {"XDG_MUSIC_DIR=\"relative\"\n", home_ + "/Music"},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", home_ + "/Music"},  // set to the home itself: disabled
        {"XDG_MUSIC_DIR=unquoted\n", home_ + "/Music"},
    };
    for (const auto& c : cases) {
        UserDirs(c.file);
        EXPECT_EQ(MusicDir(), c.expected) << c.file;
    }
}

TEST_F(PathsTest, TempFolderAndFolderCreation) {
    ::setenv("TMPDIR", (home_ + "/missing").c_str(), 1);
    // A TMPDIR that does not exist falls back to /tmp.
    EXPECT_EQ(TempDir(), "/tmp");
    ::setenv("TMPDIR", (home_ + "/").c_str(), 1);
    // An existing TMPDIR is used with its trailing slash removed.
    EXPECT_EQ(TempDir(), home_);
    const std::string deep = home_ + "/a/b/c";
    // All three missing levels are created, and a second call on the existing folder still returns
    // true.
    EXPECT_TRUE(EnsureDir(deep, 0700));
    EXPECT_TRUE(EnsureDir(deep));
    struct stat st{};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    // Only the leaf is checked; it must carry exactly the requested 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(home_ + "/file") << "x";
    // Creation fails when a path component is a regular file.
    EXPECT_FALSE(EnsureDir(home_ + "/file/sub"));
}

TEST_F(PathsTest, ExecutableFolderAndMarker) {
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    // rfind with position 0 is a prefix test, so the executable must lie directly under
    // ExecutableDir plus a slash.
    EXPECT_EQ(exe.rfind(ExecutableDir() + "/", 0), 0u);
    EXPECT_EQ(LibDir(), ExecutableDir() + "/lib");
    // The marker is an installed.txt in the given folder; an empty file is enough.
    EXPECT_FALSE(HasInstalledMarker(home_));
    std::ofstream(home_ + "/installed.txt") << "";
    EXPECT_TRUE(HasInstalledMarker(home_));
    EXPECT_EQ(Join("/a/", "b"), "/a/b");
    EXPECT_EQ(Join("/a", "b"), "/a/b");
}

TEST_F(PathsTest, OnlyRegularFilesOpenAndNothingBlocks) {
    const std::string file = home_ + "/song.mp3";
    std::ofstream(file) << "data";
    const std::string fifo = home_ + "/pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A symlink to the FIFO is still refused, so the type check applies to the target and not only
    // to the link.
    ASSERT_EQ(::symlink(fifo.c_str(), (home_ + "/link.mp3").c_str()), 0);
    // A symlink to a regular file is followed and accepted.
    ASSERT_EQ(::symlink(file.c_str(), (home_ + "/good.mp3").c_str()), 0);

    const int fd = OpenRegularFile(home_ + "/good.mp3");
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(::read(fd, buf, sizeof buf), 4);  // blocking mode again, reads normally
    ::close(fd);
    struct Case {
        std::string path;
        int error;
    };
    // A FIFO without a writer would block open() for good; it and the other
    // special files are refused at once.
    for (const Case& c : {Case{fifo, EINVAL}, Case{home_ + "/link.mp3", EINVAL}, Case{"/dev/null", EINVAL},
                          Case{home_, EISDIR}, Case{home_ + "/missing", ENOENT}, Case{"", ENOENT}}) {
        // errno is cleared first so that a stale value cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(OpenRegularFile(c.path), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        // IsRegularFile agrees with OpenRegularFile for every refused path, including the empty
        // one.
        EXPECT_FALSE(IsRegularFile(c.path)) << c.path;
    }
    EXPECT_TRUE(IsRegularFile(file));
}

}  // namespace
}  // namespace tl::paths
