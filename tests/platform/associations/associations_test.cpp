// File types in temporary XDG folders: the desktop entry, mimeapps.list as
// other programs and users leave it (their defaults, broken lines, a
// read-only file, a symbolic link), and the way back.
#include "platform/associations/associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/audio_fixtures.h"

namespace tl::associations {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary, so the expected texts compare byte for byte.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class AssociationsTest : public ::testing::Test {
protected:
    // Both XDG homes sit inside the temporary folder. The executable path has a space, so the Exec
    // quoting is exercised. Only the config folder is made here; Associate must create the folders
    // under the data home itself.
    void SetUp() override {
        places.dataHome = dir.File("data");
        places.configHome = dir.File("config");
        places.executable = "/opt/tune lark/tunelark";
        fs::create_directories(places.configHome);
    }
    std::string MimeApps() const { return places.configHome + "/mimeapps.list"; }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the test reads it.
    void WriteMimeApps(const std::string& text) const { std::ofstream(MimeApps(), std::ios::binary) << text; }

    test::TempDir dir;
    XdgPlaces places;
};

// No type is associated at first; afterwards every type is, whatever the case of the extension.
// The entry quotes the path in Exec and lists the MIME types with ';'. A MIME package file is
// written, and audio/mpeg is the first key in the [Default Applications] section.
TEST_F(AssociationsTest, AssociatingEveryTypeWritesTheEntryAndTheDefaults) {
    for (const std::string& ext : FileTypeExtensions()) EXPECT_FALSE(IsAssociated(places, ext)) << ext;
    ASSERT_TRUE(Associate(places, FileTypeExtensions()));
    for (const std::string& ext : FileTypeExtensions()) EXPECT_TRUE(IsAssociated(places, ext)) << ext;
    EXPECT_TRUE(IsAssociated(places, ".MP3"));  // extensions in any case

    const std::string entry = Read(places.dataHome + "/applications/tunelark.desktop");
    EXPECT_NE(entry.find("\nExec=\"/opt/tune lark/tunelark\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("audio/mpeg;"), std::string::npos);
    EXPECT_NE(entry.find("audio/x-scpls;"), std::string::npos);
    EXPECT_TRUE(fs::exists(places.dataHome + "/mime/packages/tunelark.xml"));

    const std::string list = Read(MimeApps());
    EXPECT_NE(list.find("[Default Applications]\naudio/mpeg=tunelark.desktop;\n"), std::string::npos) << list;
    EXPECT_NE(list.find("[Added Associations]"), std::string::npos);
    EXPECT_EQ(FileTypeExtensions().size(), 36u);
}

// Only the types asked for are taken. vlc stays in the flac list, after the entry, and the other
// programs' keys are left as they were. When the entry is removed, flac goes back to vlc alone,
// and audio/mpeg, which listed nothing else, loses its key entirely. The entry then appears
// nowhere, and the mp4 key, which it never held, is left untouched.
TEST_F(AssociationsTest, OtherProgramsKeepTheirDefaultsAndGetTheirsBack) {
    WriteMimeApps(
        "[Default Applications]\n"
        "text/plain=org.gnome.gedit.desktop;\n"
        "audio/flac=vlc.desktop;\n"
        "video/mp4=mpv.desktop;vlc.desktop;\n");
    EXPECT_FALSE(IsAssociated(places, ".flac"));

    ASSERT_TRUE(Associate(places, {".flac", ".mp3"}));
    EXPECT_TRUE(IsAssociated(places, ".flac"));  // taken over, vlc listed after us
    EXPECT_FALSE(IsAssociated(places, ".mp4"));  // not asked for
    std::string list = Read(MimeApps());
    EXPECT_NE(list.find("audio/flac=tunelark.desktop;vlc.desktop;\n"), std::string::npos) << list;
    EXPECT_NE(list.find("text/plain=org.gnome.gedit.desktop;\n"), std::string::npos);
    EXPECT_NE(list.find("video/mp4=mpv.desktop;vlc.desktop;\n"), std::string::npos);

    ASSERT_TRUE(Disassociate(places, {".flac", ".mp3", ".mp4"}));
    list = Read(MimeApps());
    EXPECT_NE(list.find("audio/flac=vlc.desktop;\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("audio/mpeg="), std::string::npos) << list;  // our own key goes
    EXPECT_EQ(list.find("tunelark.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("text/plain=org.gnome.gedit.desktop;\n"), std::string::npos);
    EXPECT_NE(list.find("video/mp4=mpv.desktop;vlc.desktop;\n"), std::string::npos);
}

// Each of these lines is kept byte for byte: a key before any section, a comment, an unclosed
// header, a line with no '=', bytes that are not UTF-8, and an empty key.
TEST_F(AssociationsTest, LinesItDoesNotUnderstandStayAsTheyWere) {
    const std::string broken =
        "stray=before any section\n"
        "# a comment\n"
        "[Default Applications\n"
        "garbage line without equals\n"
        "\xff\xfe binary \x01\n"
        "[Default Applications]\n"
        "=no key\n";
    WriteMimeApps(broken);
    ASSERT_TRUE(Associate(places, {".ogg"}));
    const std::string list = Read(MimeApps());
    for (const char* kept : {"stray=before any section\n", "# a comment\n", "[Default Applications\n",
                             "garbage line without equals\n", "\xff\xfe binary \x01\n", "=no key\n"})
        EXPECT_NE(list.find(kept), std::string::npos) << kept;
    EXPECT_TRUE(IsAssociated(places, ".ogg"));
}

// With the list made read-only, Associate reports failure, the file stays byte-identical, and the
// type is still not associated.
TEST_F(AssociationsTest, ReadOnlyFileIsLeftAlone) {
    const std::string original = "[Default Applications]\naudio/mpeg=vlc.desktop;\n";
    WriteMimeApps(original);
    ASSERT_EQ(::chmod(MimeApps().c_str(), 0444), 0);
    EXPECT_FALSE(Associate(places, {".mp3"}));
    EXPECT_EQ(Read(MimeApps()), original);
    EXPECT_FALSE(IsAssociated(places, ".mp3"));
}

// The relative link resolves from the config folder to the dotfiles folder. The write goes to that
// target, keeps its old key, and leaves the link in place.
TEST_F(AssociationsTest, SymbolicLinkIsWrittenThroughAndStaysALink) {
    fs::create_directories(dir.File("dotfiles"));
    std::ofstream(dir.File("dotfiles/mimeapps.list")) << "[Default Applications]\ntext/plain=gedit.desktop;\n";
    fs::create_symlink("../dotfiles/mimeapps.list", MimeApps());
    ASSERT_TRUE(Associate(places, {".wav"}));
    EXPECT_TRUE(fs::is_symlink(MimeApps()));
    const std::string target = Read(dir.File("dotfiles/mimeapps.list"));
    EXPECT_NE(target.find("audio/x-wav=tunelark.desktop;"), std::string::npos) << target;
    EXPECT_NE(target.find("text/plain=gedit.desktop;"), std::string::npos);
    EXPECT_TRUE(IsAssociated(places, ".wav"));

    // A link to itself is no file to write.
    fs::remove(MimeApps());
    // A link that points at itself cannot be resolved, so Associate fails and nothing is
    // associated.
    fs::create_symlink("mimeapps.list", MimeApps());
    EXPECT_FALSE(Associate(places, {".wav"}));
    EXPECT_FALSE(IsAssociated(places, ".wav"));
}

// The config home is two missing levels deep, and Associate creates both. ".txt" is not among the
// file types, so it stays unassociated.
TEST_F(AssociationsTest, MissingConfigFolderIsCreated) {
    places.configHome = dir.File("new/config");
    ASSERT_TRUE(Associate(places, {".pls"}));
    EXPECT_TRUE(IsAssociated(places, ".pls"));
    EXPECT_FALSE(IsAssociated(places, ".txt"));  // not a supported type
}

// The path is put in double quotes. Inside them, each '"', '$', '`' and '\' gets a backslash, and
// then every backslash is doubled, so a quote ends up after two backslashes and a single backslash
// becomes four. '%' is doubled.
TEST(DesktopExecLine, ReservedCharactersAreEscaped) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/tunelark", R"("/usr/bin/tunelark" %F)"},
        {"/a b/t", R"("/a b/t" %F)"},
        {"/a\"b/t", R"("/a\\"b/t" %F)"},
        {"/$HOME/`x`", R"("/\\$HOME/\\`x\\`" %F)"},
        {"/100%/t", R"("/100%%/t" %F)"},
        {"/a\\b", R"("/a\\\\b" %F)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecLine(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace tl::associations
