// Unpacking update archives (hostile ones refused), putting the files in
// place with the user's settings kept, and the generated install script
// run on a temporary install folder.
#include "update/update_archive.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// Each test gets a root folder named after the process id, cleared before and after. Staging sits
// two levels down in box/update_temp, so an escape one or two steps up would land in box/evil or
// root/evil, which the hostile tests check.
class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tl-update-arch-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "box");
        staging_ = root_ / "box" / "update_temp";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes a.tar.gz or a.zip in the root, replacing the previous archive of that format. A
    // failed write is reported with EXPECT because the function must still return a path.
    std::string Archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::TarGz) {
        const std::string path = (root_ / (format == ArchiveFormat::Zip ? "a.zip" : "a.tar.gz")).string();
        EXPECT_TRUE(test::WriteArchive(path, entries, format));
        return path;
    }

    // Runs the helper program through sh; its exit status.
    int Helper(const std::string& prefix, const std::vector<std::string>& args) {
        // prefix is raw shell text put before the quoted helper path, such as "exec " or limits
        // set up first; stderr goes to root/stderr for the checks.
        std::string command = prefix + ShellQuote(TL_UPDATE_HELPER);
        for (const std::string& a : args) command += " " + ShellQuote(a);
        command += " 2>" + ShellQuote((root_ / "stderr").string());
        // The whole command is quoted once more for sh -c, so a trap or ulimit in the prefix
        // applies to the exec'd helper; -1 means the helper did not exit normally, for example
        // because a signal killed it.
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
        // An empty string means success; any other value is the error text.
        ASSERT_EQ(UnpackUpdateArchive(archive, staging_.string()), "");
        EXPECT_EQ(test::ReadAll((staging_ / "tunelark").string()), "ELF");
        EXPECT_EQ(test::ReadAll((staging_ / "lib/libx.so").string()), "code");
        // lib/up points at ../tunelark, which from lib resolves to the unpacked tunelark in the
        // staging root, so reading it gives ELF.
        EXPECT_EQ(test::ReadAll((staging_ / "lib/up").string()), "ELF");
        if (tar) {
            EXPECT_EQ(test::ReadAll((staging_ / "same").string()), "ELF");
        }
        // fs::status follows links. The mode 04755 given above must arrive with owner execute kept
        // and the set-user-id bit dropped.
        const fs::perms perms = fs::status(staging_ / "tunelark").permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);  // never set-user-id
    }
}

TEST_F(UpdateArchiveTest, EntriesStartingWithDotSlashAreInside) {
    // As "tar -C dir -czf x.tar.gz ." writes them: "./", "./tunelark", ...
    const fs::path release = root_ / "release";
    fs::create_directories(release / "lib");
    test::WriteAll((release / "tunelark").string(), "ELF");
    test::WriteAll((release / "lib" / "libx.so").string(), "code");
    const std::string archive = (root_ / "dot.tar.gz").string();
    // The system tar writes the "./" entries this test is about, so they do not come from
    // WriteArchive.
    ASSERT_EQ(std::system(("tar -C " + ShellQuote(release.string()) + " -czf " + ShellQuote(archive) + " .").c_str()), 0);
    ASSERT_EQ(UnpackUpdateArchive(archive, staging_.string()), "");
    EXPECT_EQ(test::ReadAll((staging_ / "tunelark").string()), "ELF");
    EXPECT_EQ(test::ReadAll((staging_ / "lib/libx.so").string()), "code");
    // The same prefix in front of a step out is still refused.
    EXPECT_NE(UnpackUpdateArchive(Archive({Folder("./"), File("./../evil", "x")}), staging_.string()), "");
    EXPECT_NE(UnpackUpdateArchive(Archive({File(".", "x")}), staging_.string()), "");
}

// what labels a failure in the output. zipToo repeats the case as a zip; cases with false run as
// tar only.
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
        // A harmless entry is unpacked before the hostile one, so the checks below show that the
        // whole staging folder goes away, not just the bad entry.
        std::vector<ArchiveEntry> entries = {File("first.txt", "fine")};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const std::string error = UnpackUpdateArchive(Archive(entries, format), staging_.string());
        EXPECT_NE(error, "") << c.what;
        EXPECT_FALSE(fs::exists(staging_)) << c.what;  // nothing half-unpacked stays
        EXPECT_FALSE(fs::exists(root_ / "box" / "evil")) << c.what;
        EXPECT_FALSE(fs::exists(root_ / "evil")) << c.what;
    }
}

// The link cases resolve through earlier entries. With d pointing at ".", d/.. is the staging
// folder's parent, box, so l would point outside and d/../evil would write box/evil.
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
    // Unreadable bytes, a missing file, an archive with no entries, and a tar.gz cut in half after
    // a 200000-byte entry are each refused, and staging is never left behind.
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
    // trap '' XFSZ makes the shell, and the helper it execs, ignore SIGXFSZ, so a write past the
    // ulimit -f size fails with an error instead of killing the process. The 300000-byte entry
    // passes the limit while "small" fits; the helper must exit 1, print the message and remove
    // staging.
    EXPECT_EQ(Helper("trap '' XFSZ; ulimit -f 64; exec ", {"--unpack-update", archive, staging_.string()}), 1);
    EXPECT_NE(test::ReadAll((root_ / "stderr").string()).find("Could not write the update's files"), std::string::npos)
        << test::ReadAll((root_ / "stderr").string());
    EXPECT_FALSE(fs::exists(staging_));
    // Without the limit the same archive unpacks with status 0; leaving out the staging argument
    // is a usage error with status 1.
    EXPECT_EQ(Helper("exec ", {"--unpack-update", archive, staging_.string()}), 0);
    EXPECT_EQ(Helper("exec ", {"--unpack-update", archive}), 1);  // usage
}

// A tmpfs of `bytes` mounted for one test (root only), unmounted after it.
class SmallDisk {
public:
    // Mounting is tried only when the effective user id is 0; otherwise mounted_ stays false and
    // the tests that need the mount skip. mount's error output is discarded.
    SmallDisk(const fs::path& at, uint64_t bytes) : at_(at) {
        fs::create_directories(at_);
        const std::string cmd = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tunelark-test " +
                                ShellQuote(at_.string()) + " 2>/dev/null";
        mounted_ = ::geteuid() == 0 && std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        // Only a mount made here is undone.
        if (mounted_) std::system(("umount " + ShellQuote(at_.string())).c_str());
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Bytes that do not repeat, so a zero-filled tail shows.
std::string Noise(size_t size) {
    // A 32-bit xorshift with shifts 13, 17 and 5; each byte is the low eight bits of the state
    // after one step, and a nonzero seed keeps the state from sticking at zero.
    std::string out(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return out;
}

TEST_F(UpdateArchiveTest, AFullSmallDiskFailsClearlyAndLeavesTheProgramAsItWas) {
    const fs::path disk = root_ / "disk";
    // A 4 MiB tmpfs (4u << 20 bytes) cannot hold the 6 MiB data.bin, so this update does not fit;
    // the 2 MiB file further down does.
    SmallDisk small(disk, 4u << 20);
    if (!small.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path app = disk / "app";
    fs::create_directories(app);
    test::WriteAll((app / "tunelark").string(), "old program");
    test::WriteAll((app / "data.bin").string(), "old data");
    const std::string archive =
        Archive({File("tunelark", "new program", 0755), File("data.bin", Noise(6u << 20)), File("z.txt", "z")});
    // Staging is on the small disk itself, so its writes draw on the same 4 MiB.
    const std::string staging = (app / "update_temp").string();

    // Measured before anything is written.
    const std::string measured = UnpackUpdateArchive(archive, staging);
    EXPECT_NE(measured.find("not enough free space"), std::string::npos) << measured;
    EXPECT_FALSE(fs::exists(staging));

    // Without the measure, the write that does not fit fails the unpacking:
    // libarchive calls it only a warning.
    const std::string written = UnpackUpdateArchive(archive, staging, UnpackOptions{false});
    EXPECT_NE(written.find("Could not write the update's files"), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(test::ReadAll((app / "tunelark").string()), "old program");
    EXPECT_EQ(test::ReadAll((app / "data.bin").string()), "old data");

    // What fits is unpacked whole and byte for byte.
    const std::string fits = Noise(2u << 20);
    ASSERT_EQ(UnpackUpdateArchive(Archive({File("data.bin", fits)}), staging), "");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 2 MiB strings; the
    // byte-for-byte match catches a zero-filled tail.
    EXPECT_TRUE(test::ReadAll((fs::path(staging) / "data.bin").string()) == fits);
}

TEST_F(UpdateArchiveTest, InstallSetsTheOldFilesAsideUntilTheNewProgramRuns) {
    const fs::path app = root_ / "app";
    fs::create_directories(app / "lib");
    test::WriteAll((app / "tunelark").string(), "old program");
    test::WriteAll((app / "lib/a.so").string(), "old a");
    ASSERT_EQ(UnpackUpdateArchive(Archive({File("tunelark", "new program"), File("lib/a.so", "new a"),
                                           File("lib/b.so", "new b")}),
                                  staging_.string()),
              "");
    // Old copies of replaced files move into kPreviousFolderName. lib/b.so is new in the update,
    // so it has no old copy there, and RemovePreviousVersion deletes the folder while the new
    // files stay.
    ASSERT_EQ(InstallStagedFiles(staging_.string(), app.string()), "");
    EXPECT_EQ(test::ReadAll((app / "tunelark").string()), "new program");
    EXPECT_EQ(test::ReadAll((app / kPreviousFolderName / "tunelark").string()), "old program");
    EXPECT_EQ(test::ReadAll((app / kPreviousFolderName / "lib/a.so").string()), "old a");
    EXPECT_FALSE(fs::exists(app / kPreviousFolderName / "lib/b.so"));
    EXPECT_EQ(RemovePreviousVersion(app.string()), "");
    EXPECT_FALSE(fs::exists(app / kPreviousFolderName));
    EXPECT_EQ(test::ReadAll((app / "lib/b.so").string()), "new b");
}

TEST_F(UpdateArchiveTest, AFailedRenamePutsEveryOldFileBack) {
    // A folder on another file system (as root) or a read-only one: the
    // second file cannot be renamed into it.
    const fs::path app = root_ / "app";
    // Root is not stopped by permission bits, so as root locked becomes its own 1 MiB tmpfs and a
    // rename into it crosses file systems. Otherwise the folder is made read-only after unpacking
    // and made writable again right after the install, so TearDown can delete it.
    fs::create_directories(app / "locked");
    std::unique_ptr<SmallDisk> other;
    if (::geteuid() == 0) {
        other = std::make_unique<SmallDisk>(app / "locked", 1u << 20);
        if (!other->Mounted()) GTEST_SKIP() << "could not mount a tmpfs";
    }
    test::WriteAll((app / "a.txt").string(), "old a");
    test::WriteAll((app / "locked/z.txt").string(), "old z");
    ASSERT_EQ(UnpackUpdateArchive(Archive({File("a.txt", "new a"), File("locked/z.txt", "new z")}), staging_.string()),
              "");
    if (!other) fs::permissions(app / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(InstallStagedFiles(staging_.string(), app.string()), "");
    if (!other) fs::permissions(app / "locked", fs::perms::owner_all);
    EXPECT_EQ(test::ReadAll((app / "a.txt").string()), "old a");
    EXPECT_EQ(test::ReadAll((app / "locked/z.txt").string()), "old z");
}

TEST(ShellQuote, EveryCharacterStaysLiteral) {
    EXPECT_EQ(ShellQuote("plain"), "'plain'");
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    const std::string nasty = "a'b\"c$(touch /tmp/x) `d` \\e\nf";
    // The text is passed through a real sh by popen and printed with printf '%s'; getting it back
    // unchanged shows that the quotes, $(...), backticks, backslash and newline were taken
    // literally.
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
        // The space, the single quote and $HOME in the folder name fail the test if the script
        // leaves a path unquoted or lets the shell expand it.
        app_ = root_ / "My Apps" / "tune'lark $HOME";
        fs::create_directories(app_);
        // The helper program is copied in as the installed program; RunScript then waits for a
        // file named restarted in the install folder.
        fs::copy_file(TL_UPDATE_HELPER, app_ / "tunelark");
        test::WriteAll((app_ / "Tunelark.ini").string(), "[Playback]\nVolume=40\n");
        test::WriteAll((app_ / "Tunelark.db").string(), "user data");
        test::WriteAll((app_ / "notes.txt").string(), "old");
        archive_ = (root_ / "dl" / "Tunelark-update.tar.gz").string();
        fs::create_directories(root_ / "dl");
        EXPECT_TRUE(test::WriteArchive(archive_, update, ArchiveFormat::TarGz));
        report_ = (root_ / "dl" / "update-report.txt").string();
        done_ = (root_ / "dl" / "update-done.txt").string();
        // The fifth value, 0 here, is where the player test passes the id of a process to wait
        // for; the done file should receive the version string.
        UpdateScriptPaths p{app_.string(), "tunelark", archive_, report_, 0, done_, "9.9.9"};
        const std::string script = (app_ / "update.sh").string();
        test::WriteAll(script, UpdateScriptText(p));
        return script;
    }
    // Runs the script as the program does and waits for the restart.
    bool RunScript(const std::string& script) {
        // The script must exit 0; the restart is then awaited by polling for the restarted file up
        // to 100 times, 50 ms apart, about 5 s.
        if (std::system(("/bin/sh " + ShellQuote(script) + " >/dev/null").c_str()) != 0) return false;
        for (int i = 0; i < 100 && !fs::exists(app_ / "restarted"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(app_ / "restarted");
    }
    fs::path app_;
    std::string archive_, report_, done_;
};

TEST_F(UpdateScriptTest, ReplacesTheProgramKeepsSettingsAndRestarts) {
    const std::string helper = test::ReadAll(TL_UPDATE_HELPER);
    // The update's tunelark is the helper itself, so the restarted program is again the helper.
    // The settings files in the archive lose to the user's, the temporary files go away, and the
    // done file holds the version and a newline.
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
    EXPECT_EQ(test::ReadAll(done_), "9.9.9\n");  // for the new program to say
}

TEST_F(UpdateScriptTest, AHostileArchiveLeavesTheProgramAsItWasAndSaysWhy) {
    // ../escape makes the unpack fail, so nothing is installed, the old program starts again, and
    // the report names the reason.
    const std::string script = Prepare({File("notes.txt", "new"), File("../escape", "x")});
    ASSERT_TRUE(RunScript(script));  // the old program starts again
    EXPECT_EQ(test::ReadAll((app_ / "notes.txt").string()), "old");
    EXPECT_FALSE(fs::exists(app_.parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(app_ / "update_temp"));
    EXPECT_NE(test::ReadAll(report_).find("outside its folder"), std::string::npos) << test::ReadAll(report_);
    EXPECT_FALSE(fs::exists(done_));
}

TEST_F(UpdateScriptTest, AFullDiskInstallsNothingAndTheOldProgramStarts) {
    const uint64_t helperBytes = fs::file_size(TL_UPDATE_HELPER);
    const fs::path disk = root_ / "My Apps";
    // The tmpfs is mounted where "My Apps" will be and holds the copied helper plus 4 MiB, too
    // little for the 6 MiB big.bin; the free-space measure refuses, and the "broken" tunelark
    // never replaces the old one.
    SmallDisk small(disk, helperBytes + (4u << 20));
    if (!small.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string script =
        Prepare({File("notes.txt", "new"), File("big.bin", Noise(6u << 20)), File("tunelark", "broken", 0755)});
    ASSERT_TRUE(RunScript(script));  // the old program starts again
    EXPECT_EQ(test::ReadAll((app_ / "notes.txt").string()), "old");
    EXPECT_EQ(test::ReadAll((app_ / "tunelark").string()), test::ReadAll(TL_UPDATE_HELPER));
    EXPECT_FALSE(fs::exists(app_ / "big.bin"));
    EXPECT_FALSE(fs::exists(app_ / "update_temp"));
    EXPECT_NE(test::ReadAll(report_).find("not enough free space"), std::string::npos) << test::ReadAll(report_);
    EXPECT_FALSE(fs::exists(done_));
}

TEST_F(UpdateScriptTest, APlayerThatDoesNotEndGetsNoUpdateAndNoSecondStart) {
    const std::string script = Prepare({File("notes.txt", "new")});
    // A process that outlives the wait stands in for the player.
    const pid_t player = ::fork();
    if (player == 0) {
        ::sleep(60);
        ::_exit(0);
    }
    UpdateScriptPaths p{app_.string(), "tunelark", archive_, report_, long(player), done_, "9.9.9"};
    test::WriteAll(script, UpdateScriptText(p));
    // The wait is 28 s in the program; cut it for the test.
    std::string text = test::ReadAll(script);
    // The first "-lt 280", 7 characters long, is replaced by "-lt 5"; if the script text no longer
    // contains it, the test stops here.
    const size_t at = text.find("-lt 280");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "-lt 5");
    test::WriteAll(script, text);
    const int rc = std::system(("/bin/sh " + ShellQuote(script) + " >/dev/null").c_str());
    ::kill(player, SIGKILL);
    ::waitpid(player, nullptr, 0);
    // The script must fail, install nothing, start nothing, and say in the report that the player
    // did not end.
    EXPECT_NE(rc, 0);
    EXPECT_EQ(test::ReadAll((app_ / "notes.txt").string()), "old");
    EXPECT_FALSE(fs::exists(app_ / "restarted"));
    EXPECT_NE(test::ReadAll(report_).find("did not end"), std::string::npos);
}

}  // namespace
}  // namespace tl::update
