// Unpacking update archives (hostile ones refused), putting the files in
// place with the user's settings kept, and the generated install script
// run on a temporary install folder.
#include "update/update_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "update/release_server.h"
#include "update/update_install.h"

namespace tl::update {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::ArchiveFormat;
using test::File;
using test::Folder;
using test::Hardlink;
using test::Special;
using test::Symlink;

class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tl-update-arch-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "box");
        staging_ = root_ / "box" / "update_temp";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::TarGz) {
        const std::string path = (root_ / (format == ArchiveFormat::Zip ? "a.zip" : "a.tar.gz")).string();
        EXPECT_TRUE(test::WriteArchive(path, entries, format));
        return path;
    }

    // Runs the helper program through sh; its exit status.
    int Helper(const std::string& prefix, const std::vector<std::string>& args) {
        std::string command = prefix + ShellQuote(TL_UPDATE_HELPER);
        for (const std::string& a : args) command += " " + ShellQuote(a);
        command += " 2>" + ShellQuote((root_ / "stderr").string());
        const int status = std::system(("sh -c " + ShellQuote(command)).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path root_, staging_;
};

TEST_F(UpdateArchiveTest, UnpacksFilesFoldersAndLinksInside) {
    for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
        std::vector<ArchiveEntry> entries = {File("tunelark", "ELF", 04755), Folder("lib/"),
                                             File("./lib/libx.so.1", "code"), Symlink("lib/libx.so", "libx.so.1"),
                                             Symlink("lib/up", "../tunelark")};
        const bool tar = format == ArchiveFormat::TarGz;
        if (tar) entries.push_back(Hardlink("same", "tunelark"));  // zip has no hard links
        const std::string archive = Archive(entries, format);
        ASSERT_EQ(UnpackUpdateArchive(archive, staging_.string()), "");
        EXPECT_EQ(test::ReadAll((staging_ / "tunelark").string()), "ELF");
        EXPECT_EQ(test::ReadAll((staging_ / "lib/libx.so").string()), "code");
        EXPECT_EQ(test::ReadAll((staging_ / "lib/up").string()), "ELF");
        if (tar) {
            EXPECT_EQ(test::ReadAll((staging_ / "same").string()), "ELF");
        }
        const fs::perms perms = fs::status(staging_ / "tunelark").permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);  // never set-user-id
    }
}

struct HostileCase {
    const char* what;
    std::vector<ArchiveEntry> entries;
    bool zipToo;
};

class HostileArchive : public UpdateArchiveTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, IsRefusedWhole) {
    const HostileCase& c = GetParam();
    std::vector<ArchiveFormat> formats = {ArchiveFormat::TarGz};
    if (c.zipToo) formats.push_back(ArchiveFormat::Zip);
    for (ArchiveFormat format : formats) {
        std::vector<ArchiveEntry> entries = {File("first.txt", "fine")};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const std::string error = UnpackUpdateArchive(Archive(entries, format), staging_.string());
        EXPECT_NE(error, "") << c.what;
        EXPECT_FALSE(fs::exists(staging_)) << c.what;  // nothing half-unpacked stays
        EXPECT_FALSE(fs::exists(root_ / "box" / "evil")) << c.what;
        EXPECT_FALSE(fs::exists(root_ / "evil")) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(
        HostileCase{"climbs out", {File("../evil", "x")}, true},
        HostileCase{"climbs out from a folder", {File("a/../../evil", "x")}, true},
        HostileCase{"absolute name", {File("/tmp/tl-update-evil-abs", "x")}, true},
        HostileCase{"symlink to an absolute path", {Symlink("passwd", "/etc/passwd")}, true},
        HostileCase{"symlink climbing out", {Symlink("lib/out", "../../evil")}, true},
        HostileCase{"symlink through a link back up", {Symlink("d", "."), Symlink("l", "d/..")}, true},
        HostileCase{"write through a link", {Symlink("d", "."), File("d/../evil", "x")}, false},
        HostileCase{"hard link out", {Hardlink("h", "../evil")}, false},
        HostileCase{"device file", {Special("null", AE_IFCHR)}, false},
        HostileCase{"fifo", {Special("pipe", AE_IFIFO)}, false}));

TEST_F(UpdateArchiveTest, DamagedOrEmptyArchivesAreRefused) {
    test::WriteAll((root_ / "junk.tar.gz").string(), "this is not an archive at all");
    EXPECT_NE(UnpackUpdateArchive((root_ / "junk.tar.gz").string(), staging_.string()), "");
    EXPECT_NE(UnpackUpdateArchive((root_ / "absent.zip").string(), staging_.string()), "");
    EXPECT_NE(UnpackUpdateArchive(Archive({}), staging_.string()), "");
    const std::string whole = test::ReadAll(Archive({File("big", std::string(200000, 'x')), File("b", "y")}));
    test::WriteAll((root_ / "cut.tar.gz").string(), whole.substr(0, whole.size() / 2));
    EXPECT_NE(UnpackUpdateArchive((root_ / "cut.tar.gz").string(), staging_.string()), "");
    EXPECT_FALSE(fs::exists(staging_));
}

TEST_F(UpdateArchiveTest, InstallMovesFilesAndKeepsTheUsersSettings) {
    const fs::path app = root_ / "app";
    fs::create_directories(app / "lib");
    test::WriteAll((app / "Tunelark.ini").string(), "[Playback]\nVolume=40\n");
    test::WriteAll((app / "Tunelark.db").string(), "user data");
    test::WriteAll((app / "old.txt").string(), "old");
    test::WriteAll((app / "lib/keep.so").string(), "other");
    ASSERT_EQ(UnpackUpdateArchive(Archive({File("Tunelark.ini", "[Playback]\n"), File("Tunelark.db", "empty"),
                                           File("old.txt", "new"), File("lib/new.so", "lib"),
                                           File("share/doc/README", "doc")}),
                                  staging_.string()),
              "");
    ASSERT_EQ(InstallStagedFiles(staging_.string(), app.string()), "");
    EXPECT_EQ(test::ReadAll((app / "Tunelark.ini").string()), "[Playback]\nVolume=40\n");
    EXPECT_EQ(test::ReadAll((app / "Tunelark.db").string()), "user data");
    EXPECT_EQ(test::ReadAll((app / "old.txt").string()), "new");
    EXPECT_EQ(test::ReadAll((app / "lib/keep.so").string()), "other");
    EXPECT_EQ(test::ReadAll((app / "lib/new.so").string()), "lib");
    EXPECT_EQ(test::ReadAll((app / "share/doc/README").string()), "doc");
}

TEST_F(UpdateArchiveTest, SomethingInTheWayChangesNothing) {
    const fs::path app = root_ / "app";
    fs::create_directories(app / "data.txt");  // a folder where the update has a file
    test::WriteAll((app / "old.txt").string(), "old");
    ASSERT_EQ(UnpackUpdateArchive(Archive({File("old.txt", "new"), File("data.txt", "file")}), staging_.string()), "");
    EXPECT_NE(InstallStagedFiles(staging_.string(), app.string()), "");
    EXPECT_EQ(test::ReadAll((app / "old.txt").string()), "old");
}

TEST_F(UpdateArchiveTest, AFullDiskStopsTheUnpackingAndLeavesNothing) {
    // A file-size limit stands in for a full disk in the helper process.
    const std::string archive = Archive({File("small", "x"), File("big", std::string(300000, 'z'))});
    EXPECT_EQ(Helper("trap '' XFSZ; ulimit -f 64; exec ", {"--unpack-update", archive, staging_.string()}), 1);
    EXPECT_NE(test::ReadAll((root_ / "stderr").string()).find("Could not write the update's files"), std::string::npos)
        << test::ReadAll((root_ / "stderr").string());
    EXPECT_FALSE(fs::exists(staging_));
    EXPECT_EQ(Helper("exec ", {"--unpack-update", archive, staging_.string()}), 0);
    EXPECT_EQ(Helper("exec ", {"--unpack-update", archive}), 1);  // usage
}

TEST(ShellQuote, EveryCharacterStaysLiteral) {
    EXPECT_EQ(ShellQuote("plain"), "'plain'");
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    const std::string nasty = "a'b\"c$(touch /tmp/x) `d` \\e\nf";
    FILE* p = ::popen(("printf '%s' " + ShellQuote(nasty)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    ::pclose(p);
    EXPECT_EQ(got, nasty);
}

class UpdateScriptTest : public UpdateArchiveTest {
protected:
    // An install folder whose name needs quoting, holding the program and
    // the user's settings; returns the script's path.
    std::string Prepare(const std::vector<ArchiveEntry>& update) {
        app_ = root_ / "My Apps" / "tune'lark $HOME";
        fs::create_directories(app_);
        fs::copy_file(TL_UPDATE_HELPER, app_ / "tunelark");
        test::WriteAll((app_ / "Tunelark.ini").string(), "[Playback]\nVolume=40\n");
        test::WriteAll((app_ / "Tunelark.db").string(), "user data");
        test::WriteAll((app_ / "notes.txt").string(), "old");
        archive_ = (root_ / "dl" / "Tunelark-update.tar.gz").string();
        fs::create_directories(root_ / "dl");
        EXPECT_TRUE(test::WriteArchive(archive_, update, ArchiveFormat::TarGz));
        report_ = (root_ / "dl" / "update-report.txt").string();
        UpdateScriptPaths p{app_.string(), "tunelark", archive_, report_, 0};
        const std::string script = (app_ / "update.sh").string();
        test::WriteAll(script, UpdateScriptText(p));
        return script;
    }
    // Runs the script as the program does and waits for the restart.
    bool RunScript(const std::string& script) {
        if (std::system(("/bin/sh " + ShellQuote(script) + " >/dev/null").c_str()) != 0) return false;
        for (int i = 0; i < 100 && !fs::exists(app_ / "restarted"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(app_ / "restarted");
    }
    fs::path app_;
    std::string archive_, report_;
};

TEST_F(UpdateScriptTest, ReplacesTheProgramKeepsSettingsAndRestarts) {
    const std::string helper = test::ReadAll(TL_UPDATE_HELPER);
    const std::string script = Prepare({File("tunelark", helper, 0755), File("Tunelark.ini", "[Playback]\n"),
                                        File("notes.txt", "new"), File("doc/CHANGES", "0.7.0")});
    ASSERT_TRUE(RunScript(script));
    EXPECT_EQ(test::ReadAll((app_ / "notes.txt").string()), "new");
    EXPECT_EQ(test::ReadAll((app_ / "doc/CHANGES").string()), "0.7.0");
    EXPECT_EQ(test::ReadAll((app_ / "Tunelark.ini").string()), "[Playback]\nVolume=40\n");
    EXPECT_EQ(test::ReadAll((app_ / "Tunelark.db").string()), "user data");
    EXPECT_EQ(test::ReadAll((app_ / "restarted").string()), "");  // started without arguments
    EXPECT_FALSE(fs::exists(app_ / "update_temp"));
    EXPECT_FALSE(fs::exists(app_ / "update.sh"));
    EXPECT_FALSE(fs::exists(archive_));
    EXPECT_FALSE(fs::exists(report_));
}

TEST_F(UpdateScriptTest, AHostileArchiveLeavesTheProgramAsItWasAndSaysWhy) {
    const std::string script = Prepare({File("notes.txt", "new"), File("../escape", "x")});
    ASSERT_TRUE(RunScript(script));  // the old program starts again
    EXPECT_EQ(test::ReadAll((app_ / "notes.txt").string()), "old");
    EXPECT_FALSE(fs::exists(app_.parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(app_ / "update_temp"));
    EXPECT_NE(test::ReadAll(report_).find("outside its folder"), std::string::npos) << test::ReadAll(report_);
}

}  // namespace
}  // namespace tl::update
