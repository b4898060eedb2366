// The release feed read as text: which release is newest, whether it
// differs from this build, and which asset this platform downloads.
#include "update/release_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl::update {
namespace {

// The build identity that the feed is compared against in the tests below.
constexpr char kVersion[] = "0.6.6";
constexpr char kCommit[] = "abc1234";

// Builds one asset object in the feed's shape, with a download URL that ends in the name and a
// size of 10; the digest key is added only when a digest is given.
std::string Asset(const std::string& name, const std::string& digest = "") {
    std::string a = "{\"url\":\"https://api.example/assets/1\",\"name\":\"" + name +
                    "\",\"uploader\":{\"login\":\"bot\",\"id\":7},\"size\":10,";
    if (!digest.empty()) a += "\"digest\":\"" + digest + "\",";
    return a + "\"browser_download_url\":\"https://dl.example/" + name + "\"}";
}

// A release with its tag, an author object before the assets, and the body after them.
std::string Release(const std::string& tag, const std::string& body, const std::vector<std::string>& assets) {
    std::string r = "{\"tag_name\":\"" + tag + "\",\"author\":{\"login\":\"x\"},\"assets\":[";
    for (size_t i = 0; i < assets.size(); ++i) r += (i ? "," : "") + assets[i];
    return r + "],\"body\":\"" + body + "\"}";
}

std::string Feed(const std::vector<std::string>& releases) {
    std::string f = "[";
    for (size_t i = 0; i < releases.size(); ++i) f += (i ? "," : "") + releases[i];
    return f + "]";
}

// A Linux x86_64 archive with a sha256 digest, so each release in the decision tests has an asset
// to download.
const std::string kLinux = Asset("tunelark-linux-x86_64.tar.gz", "sha256:" + std::string(64, 'a'));

// The raw text between the quotes of the first matching key is returned with its escapes
// untouched. A missing key, colon or opening quote gives an empty result, and a missing closing
// quote takes the rest of the text.
TEST(ExtractJsonString, TakesTheRawValueOfTheFirstKey) {
    EXPECT_EQ(ExtractJsonString(R"({"a": "x\"y", "a": "second"})", "a"), R"(x\"y)");
    EXPECT_EQ(ExtractJsonString(R"({"b":"1"})", "a"), "");
    EXPECT_EQ(ExtractJsonString(R"({"a"})", "a"), "");           // no colon
    EXPECT_EQ(ExtractJsonString(R"({"a": 5})", "a"), "");         // no quote after it
    EXPECT_EQ(ExtractJsonString(R"({"a": "open to the end)", "a"), "open to the end");
    EXPECT_EQ(ExtractJsonString(R"({"a":"line\nnext"})", "a"), R"(line\nnext)");  // escapes stay
}

// One single-release feed with its tag and body, and the expected decision, shown version, found
// commit and older flag.
struct UpdateCase {
    const char* what;
    std::string tag;
    std::string body;
    bool available;
    const char* latestVersion;
    const char* latestCommit;
    bool older;
};

class UpdateDecision : public ::testing::TestWithParam<UpdateCase> {};

// Each case builds a one-release feed and compares it against build 0.6.6 at commit abc1234.
TEST_P(UpdateDecision, ComparesCommitThenVersion) {
    const UpdateCase& c = GetParam();
    const UpdateCheckResult r = EvaluateReleaseFeed(Feed({Release(c.tag, c.body, {kLinux})}), kVersion, kCommit);
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_EQ(r.updateAvailable, c.available) << c.what;
    EXPECT_EQ(r.latestVersion, c.latestVersion) << c.what;
    EXPECT_EQ(r.latestCommit, c.latestCommit) << c.what;
    EXPECT_EQ(r.olderRelease, c.older) << c.what;
}

// A commit is lower-case hex after the word "commit", and the first such word followed by hex
// wins. The ten-character abc1234def matches the build, while the four-character abc1 counts as
// different. Without a commit, the version comes from the **Version:** line, or else from the tag,
// and is compared by number. An older release still gives an update, with olderRelease set.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateDecision,
    ::testing::Values(
        UpdateCase{"same commit, ten characters", "v0.7.0", "Built from commit abc1234def", false, "v0.7.0", "abc1234def",
                   false},
        UpdateCase{"four-character commit always differs", "v0.6.6", "commit abc1", true, "v0.6.6", "abc1", false},
        UpdateCase{"other commit", "v0.6.6", "commit 1234567", true, "v0.6.6", "1234567", false},
        UpdateCase{"upper-case hex is not a commit", "0.6.6", "commit ABC1234", false, "0.6.6", "", false},
        UpdateCase{"version line equals the build", "v0.6.6", "**Version:** 0.6.6", false, "0.6.6", "", false},
        UpdateCase{"tag with v differs without the line", "v0.6.6", "notes", true, "v0.6.6", "", false},
        UpdateCase{"older version still counts, marked older", "0.5.0", "**Version:** 0.5.0", true, "0.5.0", "", true},
        UpdateCase{"older tag with a v", "v0.6.5", "", true, "v0.6.5", "", true},
        UpdateCase{"newer by number, not by text", "0.6.10", "", true, "0.6.10", "", false},
        UpdateCase{"older by commit and version", "0.6.5", "commit 1234567", true, "0.6.5", "1234567", true},
        UpdateCase{"tag equal to the build", "0.6.6", "", false, "0.6.6", "", false},
        UpdateCase{"first commit line that has hex wins", "x", "commit zz then commit abc1234", false, "x",
                   "abc1234", false}));

// With a build commit that is not known (unknown, empty, or text with a non-hex character), a
// release with the same version gives no update, but a newer version still does.
TEST(EvaluateReleaseFeed, ABuildWithoutACommitGoesByVersionAlone) {
    const std::string sameVersion = Feed({Release("0.6.6", "commit 1234567", {kLinux})});
    EXPECT_TRUE(EvaluateReleaseFeed(sameVersion, kVersion, kCommit).updateAvailable);
    for (const char* unknown : {"unknown", "", "0000000x"})
        EXPECT_FALSE(EvaluateReleaseFeed(sameVersion, kVersion, unknown).updateAvailable) << unknown;
    const std::string newer = Feed({Release("0.7.0", "commit 1234567", {kLinux})});
    EXPECT_TRUE(EvaluateReleaseFeed(newer, kVersion, "unknown").updateAvailable);
    EXPECT_TRUE(IsKnownCommit("abc1234"));
    EXPECT_FALSE(IsKnownCommit("unknown"));
    // The BuildCommit of this binary is either a known commit or the word unknown.
    EXPECT_TRUE(IsKnownCommit(BuildCommit()) || BuildCommit() == "unknown") << BuildCommit();
}

// The result is -1, 0 or 1. A v or V prefix is dropped, and missing parts count as 0, so 1.0.1 is
// above 1.0. A 0 also means there is no order: for text that is not dot-separated numbers, for an
// empty part, or for a number too large to hold.
TEST(CompareVersions, OrdersByNumberAndKnowsNoOrderForOtherText) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (const Case& c : {Case{"0.6.5", "0.6.6", -1}, Case{"0.6.10", "0.6.9", 1}, Case{"v1.0", "1.0.0", 0},
                          Case{"1.0.1", "1.0", 1}, Case{"V2", "1.9.9", 1}, Case{"nightly", "0.6.6", 0},
                          Case{"0.6.", "0.6.6", 0}, Case{"1..2", "1.2", 0}, Case{"", "0.1", 0},
                          Case{"99999999999.1", "1.0", 0}})
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(EvaluateReleaseFeed, TheFirstReleaseIsTheNewest) {
    const std::string feed = Feed({Release("0.9.0", "", {kLinux}), Release("0.6.6", "", {kLinux})});
    // The first release in the array is the one reported.
    EXPECT_EQ(EvaluateReleaseFeed(feed, kVersion, kCommit).latestVersion, "0.9.0");
}

TEST(EvaluateReleaseFeed, AVersionInAnotherEncodingIsShownReadably) {
    const UpdateCheckResult r = EvaluateReleaseFeed(Feed({Release("v1\xe9\x01 beta", "", {kLinux})}), kVersion, kCommit);
    EXPECT_EQ(r.latestVersion, "v1\xc3\xa9 beta");  // Windows-1252 e-acute, the control character a blank
    // The tag differs from the build, so an update is reported.
    EXPECT_TRUE(r.updateAvailable);
}

// Text that is not an array, or an empty array, gives the no-releases error. A release that is cut
// short, has an empty asset list or has no assets key gives the no-download error.
TEST(EvaluateReleaseFeed, BadFeedsGiveTheirErrors) {
    EXPECT_EQ(EvaluateReleaseFeed("<html>Not JSON</html>", kVersion, kCommit).error, kNoReleasesText);
    EXPECT_EQ(EvaluateReleaseFeed(R"({"message":"Not Found"})", kVersion, kCommit).error, kNoReleasesText);
    EXPECT_EQ(EvaluateReleaseFeed("[]", kVersion, kCommit).error, kNoReleasesText);
    EXPECT_EQ(EvaluateReleaseFeed("[{\"tag_name\":\"1.0\"", kVersion, kCommit).error, kNoDownloadText);  // cut short
    EXPECT_EQ(EvaluateReleaseFeed(Feed({Release("1.0", "", {})}), kVersion, kCommit).error, kNoDownloadText);
    EXPECT_EQ(EvaluateReleaseFeed("[{\"tag_name\":\"1.0\",\"body\":\"no assets key\"}]", kVersion, kCommit).error,
              kNoDownloadText);
}

// The asset names of one release and the archive expected to be chosen.
struct AssetCase {
    const char* what;
    std::vector<std::string> names;
    const char* chosen;  // "" = none
};

class AssetSelection : public ::testing::TestWithParam<AssetCase> {};

// Only the archive URL varies between cases; installerUrl is expected to be empty in each of them.
TEST_P(AssetSelection, PicksThisPlatformsArchive) {
    const AssetCase& c = GetParam();
    std::vector<std::string> assets;
    for (const std::string& n : c.names) assets.push_back(Asset(n));
    const SelectedAssets got = SelectReleaseAssets(Release("1.0", "", assets));
    EXPECT_EQ(got.zipUrl, *c.chosen ? "https://dl.example/" + std::string(c.chosen) : "") << c.what;
    EXPECT_EQ(got.installerUrl, "") << c.what;
}

// Only .zip and .tar.gz archives count, and names are compared in lower case. Names for other
// platforms, installers and checksum files are skipped. A linux name beats a generic one, the
// first generic archive is kept, and the last linux one wins. On x86_64, a linux archive that
// names another processor is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetSelection,
    ::testing::Values(
        AssetCase{"only other platforms", {"app-windows.zip", "app-macos.zip", "app-win64.zip", "App-Darwin.tar.gz"}, ""},
        AssetCase{"linux beats generic", {"app.zip", "app-linux.tar.gz"}, "app-linux.tar.gz"},
        AssetCase{"generic archive alone", {"app.zip"}, "app.zip"},
        AssetCase{"first generic kept", {"one.tar.gz", "two.zip"}, "one.tar.gz"},
        AssetCase{"last linux wins", {"a-linux.zip", "b-linux.tar.gz"}, "b-linux.tar.gz"},
        AssetCase{"names compared lower-case", {"Tunelark-LINUX.TAR.GZ"}, "Tunelark-LINUX.TAR.GZ"},
        AssetCase{"installers are not for us", {"App-Setup.EXE", "setup.msi"}, ""},
        AssetCase{"checksum files are not archives", {"app-linux.tar.gz.sha256", "app-linux.zip.sig"}, ""},
        AssetCase{"other archive kinds ignored", {"app-linux.tar.xz", "app-linux.AppImage", "app-linux.deb"}, ""}
#if defined(__x86_64__)
        ,
        AssetCase{"this processor's build, whatever the order",
                  {"app-linux-x86_64.tar.gz", "app-linux-aarch64.tar.gz", "app-linux-arm64.zip"},
                  "app-linux-x86_64.tar.gz"},
        AssetCase{"only other processors", {"app-linux-aarch64.tar.gz", "app-linux-i686.zip"}, ""},
        AssetCase{"no processor named still counts", {"app-linux-aarch64.tar.gz", "app-linux.tar.gz"},
                  "app-linux.tar.gz"}
#endif
        ));

TEST(SelectReleaseAssets, TakesTheDigestOfTheChosenAsset) {
    const std::string hex = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
    const SelectedAssets got = SelectReleaseAssets(
        Release("1.0", "", {Asset("app.zip", "sha256:" + std::string(64, 'b')), Asset("app-linux.zip", "sha256:" + hex)}));
    // The linux archive is chosen over the generic one, and only its digest is used, with the hex
    // lowered.
    EXPECT_EQ(got.zipUrl, "https://dl.example/app-linux.zip");
    EXPECT_EQ(got.zipDigest, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(got.zipSize, 10u);  // the published size bounds the download

    // A null digest (older uploads) is no digest, and never the next key's name.
    const std::string nullDigest = "{\"name\":\"app-linux.zip\",\"digest\":null,\"browser_download_url\":\"https://x/a\"}";
    // The asset is the only one and is still chosen; only its digest comes back empty.
    EXPECT_EQ(SelectReleaseAssets(Release("1.0", "", {nullDigest})).zipDigest, "");
}

// Only sha256: followed by exactly 64 hex digits is accepted, and the digits come back in lower
// case; any other prefix, length or character gives an empty result.
TEST(Sha256FromDigest, AcceptsOnlyTheSha256Form) {
    EXPECT_EQ(Sha256FromDigest("sha256:" + std::string(64, 'F')), std::string(64, 'f'));
    EXPECT_EQ(Sha256FromDigest("sha512:" + std::string(64, 'a')), "");
    EXPECT_EQ(Sha256FromDigest("sha256:" + std::string(63, 'a')), "");
    EXPECT_EQ(Sha256FromDigest("sha256:" + std::string(63, 'a') + "g"), "");
    EXPECT_EQ(Sha256FromDigest(""), "");
}

}  // namespace
}  // namespace tl::update
