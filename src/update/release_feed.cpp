/*
 * Reads a releases feed as plain text and works out whether its newest release differs from this
 * build. FirstReleaseObject cuts out the first release by counting braces, and ExtractJsonString,
 * JsonNumber and FirstRun pull values from it. SelectReleaseAssets picks the archive matching this
 * platform and processor. EvaluateReleaseFeed combines these with the build's version and commit
 * into an UpdateCheckResult. No state is shared: each result depends only on the arguments and the
 * architecture fixed at compile time.
 */
#include "update/release_feed.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "text/outside_text.h"

namespace tl::update {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
    // are lowered.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

template <size_t N>
bool ContainsAny(std::string_view s, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return Contains(s, p); });
}

// The text after the first occurrence of `lead` that is followed by at least
// one character of `set`, up to the first character outside it: the same
// text the regular expression lead([set]+) finds first.
std::string FirstRun(std::string_view text, std::string_view lead, std::string_view set) {
    // The search resumes at at + 1, so a lead with nothing from the set after it is passed over.
    // For example, FirstRun("commit x, commit ab12", "commit ", hex) skips the first match, since
    // 'x' is not hex, and returns "ab12".
    for (size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
        const size_t start = at + lead.size();
        size_t end = start;
        while (end < text.size() && set.find(text[end]) != std::string_view::npos) ++end;
        if (end > start) return std::string(text.substr(start, end - start));
    }
    return {};
}

// The bracketed array starting at the first '[' at or after `from`, up to
// its matching ']' (or the end of the text).
std::string_view ArrayAt(std::string_view text, size_t from) {
    const size_t open = text.find('[', from);
    if (open == std::string_view::npos) return {};
    // Every bracket counts, including those inside strings; an unclosed array runs to the end of
    // the text.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        else if (text[i] == ']' && --depth == 0) return text.substr(open, i - open + 1);
    }
    return text.substr(open);
}

// The unsigned number after the first "key": in text; 0 when absent.
uint64_t JsonNumber(std::string_view text, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    const size_t at = text.find(quoted);
    // Only the first occurrence of the key is used: if it lacks a ':' after optional whitespace,
    // the result is 0 without searching further.
    if (at == std::string_view::npos) return 0;
    size_t i = at + quoted.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= text.size() || text[i] != ':') return 0;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        // At most 18 digits are accepted, which stay below 10^18 and cannot overflow uint64_t. For
        // example, "\"size\": 1024" gives 1024, while 19 digits or a leading '-' give 0.
        if (digits >= 18) return 0;  // beyond any real asset
        value = value * 10 + uint64_t(text[i] - '0');
    }
    return value;
}

// The numeric parts of a dotted decimal version; false for other text.
bool VersionParts(std::string_view v, std::vector<uint64_t>& parts) {
    parts.clear();
    // Only one leading 'v' or 'V' is dropped. "v1.2" gives {1, 2}, while "", "v", ".1", "1." and
    // "1..2" are all rejected.
    if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    if (v.empty()) return false;
    uint64_t part = 0;
    size_t digits = 0;
    for (char c : v) {
        if (c == '.') {
            if (digits == 0) return false;
            parts.push_back(part);
            part = 0, digits = 0;
        } else if (c >= '0' && c <= '9') {
            // More than nine digits in one part rejects the version, so each part stays below
            // 10^9.
            if (++digits > 9) return false;
            part = part * 10 + uint64_t(c - '0');
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    parts.push_back(part);
    return true;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    std::vector<uint64_t> pa, pb;
    if (!VersionParts(a, pa) || !VersionParts(b, pb)) return 0;
    // The shorter version is padded with zeros. "1.2" against "1.2.0" gives 0, and "0.6.10"
    // against "0.6.9" stops at 10 against 9 and gives 1.
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string ExtractJsonString(std::string_view text, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    const size_t at = text.find(quoted);
    if (at == std::string_view::npos) return {};
    const size_t colon = text.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return {};
    const size_t open = text.find('"', colon);
    if (open == std::string_view::npos) return {};
    const size_t start = open + 1;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] == '"' && text[i - 1] != '\\') return std::string(text.substr(start, i - start));
    return std::string(text.substr(start));
}

std::string_view ObjectAt(std::string_view text, size_t from) {
    const size_t open = text.find('{', from);
    if (open == std::string_view::npos) return {};
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        else if (text[i] == '}' && --depth == 0) return text.substr(open, i - open + 1);
    }
    return text.substr(open);
}

std::string_view FirstReleaseObject(std::string_view feed) {
    // The first '[' anywhere in the feed is taken as the release list, and its first '{' as the
    // newest release.
    const size_t bracket = feed.find('[');
    if (bracket == std::string_view::npos) return {};
    return ObjectAt(feed, bracket);
}

std::string Sha256FromDigest(std::string_view digest) {
    constexpr std::string_view kPrefix = "sha256:";
    // The length must be exactly 7 + 64 = 71. The prefix is compared lower-cased, so "SHA256:" is
    // accepted too.
    if (digest.size() != kPrefix.size() + 64 || Lower(digest.substr(0, kPrefix.size())) != kPrefix) return {};
    std::string hex = Lower(digest.substr(kPrefix.size()));
    // The hex digits are returned lower-cased, so they compare with a lower-case computed digest
    // whatever case the feed used.
    if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) return {};
    return hex;
}

bool NamesAnotherArchitecture(std::string_view lowerName) {
    enum Arch { kX64, kX86, kArm64, kArm32, kUnknown };
#if defined(__x86_64__)
    constexpr Arch kThis = kX64;
#elif defined(__i386__)
    constexpr Arch kThis = kX86;
#elif defined(__aarch64__)
    constexpr Arch kThis = kArm64;
#elif defined(__arm__)
    constexpr Arch kThis = kArm32;
#else
    // On an unlisted processor, every token differs from kThis, so any name containing an
    // architecture token is rejected.
    constexpr Arch kThis = kUnknown;
#endif
    struct Token {
        std::string_view text;
        Arch arch;
    };
    static constexpr std::array<Token, 10> kTokens = {{{"x86_64", kX64},
                                                       {"x86-64", kX64},
                                                       {"amd64", kX64},
                                                       {"aarch64", kArm64},
                                                       {"arm64", kArm64},
                                                       {"i386", kX86},
                                                       {"i686", kX86},
                                                       {"armhf", kArm32},
                                                       {"armv7", kArm32},
                                                       {"armel", kArm32}}};
    // Matching is by substring in the already lowered name: on an x86-64 build,
    // "tl-linux-arm64.tar.gz" matches "arm64" and returns true, while "tl-linux-amd64.tar.gz" only
    // matches its own architecture.
    for (const Token& t : kTokens)
        if (t.arch != kThis && lowerName.find(t.text) != std::string_view::npos) return true;
    return false;
}

SelectedAssets SelectReleaseAssets(std::string_view release) {
    static constexpr std::array<std::string_view, 9> kOtherPlatforms = {
        "windows", "win64", "win32", "win-", "-win", "macos", "darwin", "mac-", "-mac"};
    SelectedAssets out;
    const size_t key = release.find("\"assets\"");
    if (key == std::string_view::npos) return out;
    // Only the array after the first "assets" key is scanned, so objects elsewhere in the release
    // are never taken for assets.
    const std::string_view assets = ArrayAt(release, key);
    std::string genericUrl, genericDigest;
    uint64_t genericSize = 0;
    bool haveGeneric = false;
    for (size_t pos = 0;;) {
        const std::string_view object = ObjectAt(assets, pos);
        if (object.empty()) break;
        // The next search starts just past this object: object.data() points into assets, so the
        // difference is its offset there.
        pos = size_t(object.data() - assets.data()) + object.size();
        const std::string name = Lower(ExtractJsonString(object, "name"));
        const std::string url = ExtractJsonString(object, "browser_download_url");
        // Filters run in order: other platform, other processor, then archive extension. Only an
        // asset passing all three has its digest and size read.
        if (ContainsAny(name, kOtherPlatforms)) continue;
        if (NamesAnotherArchitecture(name)) continue;
        if (!EndsWith(name, ".tar.gz") && !EndsWith(name, ".zip")) continue;
        const std::string digest = Sha256FromDigest(ExtractJsonString(object, "digest"));
        const uint64_t size = JsonNumber(object, "size");
        // A later "linux" archive overwrites an earlier one, so the last wins; among archives
        // without a platform name, only the first is kept.
        if (Contains(name, "linux")) {
            out.zipUrl = url;
            out.zipDigest = digest;
            out.zipSize = size;
        } else if (!haveGeneric) {
            haveGeneric = true;
            genericUrl = url;
            genericDigest = digest;
            genericSize = size;
        }
    }
    // The generic archive is used only when no "linux" archive was found.
    if (out.zipUrl.empty() && haveGeneric) {
        out.zipUrl = genericUrl;
        out.zipDigest = genericDigest;
        out.zipSize = genericSize;
    }
    return out;
}

UpdateCheckResult EvaluateReleaseFeed(std::string_view feed, const std::string& buildVersion,
                                      const std::string& buildCommit) {
    UpdateCheckResult r;
    const std::string_view release = FirstReleaseObject(feed);
    if (release.empty()) {
        r.error = kNoReleasesText;
        return r;
    }
    r.releaseNotes = ExtractJsonString(release, "body");
    const std::string tagName = ExtractJsonString(release, "tag_name");
    // The commit must follow "commit " as lower-case hex, and the version must follow
    // "**Version:** " as digits and dots. When the body has no such version, the tag name is used.
    r.latestCommit = FirstRun(r.releaseNotes, "commit ", "abcdef0123456789");
    r.latestVersion = FirstRun(r.releaseNotes, "**Version:** ", "0123456789.");
    if (r.latestVersion.empty()) r.latestVersion = tagName;
    // Shown and spoken: one line of valid UTF-8, whatever the feed holds.
    r.latestVersion = text::OneLine(r.latestVersion, 100);

    SelectedAssets assets = SelectReleaseAssets(release);
    // SelectReleaseAssets never assigns installerUrl, so here only an empty zipUrl ends the check
    // with kNoDownloadText.
    if (assets.zipUrl.empty() && assets.installerUrl.empty()) {
        r.error = kNoDownloadText;
        return r;
    }
    r.zipUrl = std::move(assets.zipUrl);
    r.zipDigest = std::move(assets.zipDigest);
    r.zipSize = assets.zipSize;
    r.installerUrl = std::move(assets.installerUrl);

    // Any difference counts. Only seven characters of the commit are
    // compared, so a shorter one always differs; a build that does not know
    // its own commit goes by the version alone.
    if (!r.latestCommit.empty() && IsKnownCommit(buildCommit))
        r.updateAvailable = r.latestCommit.substr(0, 7) != buildCommit;
    else
        r.updateAvailable = r.latestVersion != buildVersion;
    // Marks a rollback. For example, a latest version of "0.6.5" against a build of "0.6.6"
    // compares as -1, which sets olderRelease. A version that is not dotted decimal compares as 0
    // and leaves it false.
    r.olderRelease = r.updateAvailable && CompareVersions(r.latestVersion, buildVersion) < 0;
    return r;
}

bool IsKnownCommit(std::string_view commit) {
    // Only exactly seven lower-case hex digits pass; "unknown" and upper-case revisions fail.
    if (commit.size() != 7) return false;
    for (char c : commit)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace tl::update
