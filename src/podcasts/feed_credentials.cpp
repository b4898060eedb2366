/*
 * Keeps feed logins out of the subscription database. The URL helpers find and strip the
 * "user:pass@" part of an http(s) URL. The store seals each login through the secrets module under
 * a name derived from the feed URL, and keeps the sealed text in one tab-separated file in the key
 * folder, one line per feed URL. StoreFeedLogin, LoadFeedLogin and ForgetFeedLogin each hold
 * g_lock across the whole read-modify-write of that file, so two workers cannot lose each other's
 * entries. MoveUrlLoginsOutOfDatabase joins both halves, and SetFeedLoginFolder redirects both the
 * file and the sealing folder.
 */
#include "podcasts/feed_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "db/database.h"
#include "platform/secrets/secrets.h"

namespace tl {

namespace {

std::mutex g_lock;          // guards the store file and g_folder
std::string g_folder;       // guarded by g_lock; empty: the secrets folder

// Called only with g_lock held. An empty override falls back to the secrets module's default
// folder, so tests and real use share one code path.
std::string Folder() { return g_folder.empty() ? secrets::DefaultKeyDir() : g_folder; }
std::string StorePath() { return Folder() + "/feed_credentials"; }

// Maps one hex digit of either case to 0..15. Any other character gives -1, which lets
// PercentDecode leave a malformed escape as literal text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX only where two hex digits follow. For example, "a%41b" becomes "aAb", while "50%"
// and "%zz" pass through unchanged. A '+' is not turned into a space.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The check i + 2 < s.size() makes sure both digits exist before they are read.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Where the authority of an http(s) URL starts and ends; false for others.
bool Authority(const std::string& url, size_t& begin, size_t& end) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::string lower = url.substr(0, scheme);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "http" && lower != "https") return false;
    begin = scheme + 3;
    // The authority ends at the first path, query or fragment delimiter, or at the end of the
    // string when there is none.
    end = url.find_first_of("/?#", begin);
    if (end == std::string::npos) end = url.size();
    return true;
}

// The sealed value's name in the keyring: one per feed URL.
std::string SecretName(const std::string& feedUrl) {
    // Hashes every byte of the URL into a 64-bit value, so URLs that differ in any byte (case
    // included) get different names unless the hashes collide. "Feed" plus 16 hex digits plus the
    // terminator fits in 32 bytes.
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : feedUrl) h = (h ^ c) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "Feed%016llx", h);
    return name;
}

// A missing or unreadable file gives an empty map. Lines without a tab are dropped. The key runs
// up to the first tab, and when a URL repeats, the later line wins.
std::map<std::string, std::string> ReadStore() {
    std::map<std::string, std::string> entries;
    std::ifstream in(StorePath());
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) entries[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return entries;
}

// Replaces the file as a whole, readable by this user only.
bool WriteStore(const std::map<std::string, std::string>& entries) {
    ::mkdir(Folder().c_str(), 0700);
    // Writing to a sibling temp file and renaming it over the store means a reader sees either the
    // old file or the new one whole. O_NOFOLLOW refuses to open the temp name through a symlink.
    const std::string temp = StorePath() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string text;
    for (const auto& [url, sealed] : entries) text += url + "\t" + sealed + "\n";
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop resumes at done. On an error or a zero
    // return it stops, leaving done short, and the store counts as failed.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The fsync runs before the rename, so the new contents are on disk before they replace the
    // old file.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    // A short write, a failed fsync, close or rename removes the temp file and returns false,
    // leaving any earlier store file as it was.
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), StorePath().c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Rejects an empty URL and any control character. This covers the tab and newline that would break
// a store line.
bool CleanForStore(const std::string& url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return !url.empty();
}

}  // namespace

// True only for http(s) URLs with an '@' inside the authority. An '@' in the path or query does
// not count.
bool UrlHasLogin(const std::string& url) {
    size_t begin = 0, end = 0;
    return Authority(url, begin, end) && url.find('@', begin) < end;
}

std::string SplitUrlLogin(const std::string& url, FeedLogin& login) {
    size_t begin = 0, end = 0;
    if (!Authority(url, begin, end)) return url;
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < begin) return url;
    const std::string info = url.substr(begin, at - begin);
    const size_t colon = info.find(':');
    login.userName = PercentDecode(info.substr(0, colon));
    login.password = colon == std::string::npos ? std::string() : PercentDecode(info.substr(colon + 1));
    return url.substr(0, begin) + url.substr(at + 1);
}

bool StoreFeedLogin(const std::string& feedUrl, const FeedLogin& login) {
    if (!CleanForStore(feedUrl)) return false;
    if (login.Empty()) {
        ForgetFeedLogin(feedUrl);
        return true;
    }
    // The sealed text separates user and password with "\n", and LoadFeedLogin splits it at the
    // first newline. So only the user name must be free of newlines.
    if (login.userName.find('\n') != std::string::npos) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    // Sealing happens before the file is read. When it fails (empty result), the store file is not
    // touched.
    const std::string sealed = secrets::Protect(SecretName(feedUrl), login.userName + "\n" + login.password, Folder());
    if (sealed.empty()) return false;
    std::map<std::string, std::string> entries = ReadStore();
    entries[feedUrl] = sealed;
    return WriteStore(entries);
}

FeedLogin LoadFeedLogin(const std::string& feedUrl) {
    FeedLogin login;
    std::lock_guard<std::mutex> guard(g_lock);
    const std::map<std::string, std::string> entries = ReadStore();
    const auto it = entries.find(feedUrl);
    if (it == entries.end()) return login;
    // A missing entry and a value that cannot be unsealed both give an empty login rather than an
    // error.
    const std::optional<std::string> plain = secrets::Unprotect(it->second, Folder());
    if (!plain) return login;
    const size_t nl = plain->find('\n');
    login.userName = plain->substr(0, nl);
    if (nl != std::string::npos) login.password = plain->substr(nl + 1);
    return login;
}

void ForgetFeedLogin(const std::string& feedUrl) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::map<std::string, std::string> entries = ReadStore();
    // The file is rewritten only when an entry was removed. A failed write is ignored.
    if (entries.erase(feedUrl) > 0) (void)WriteStore(entries);
}

bool SameOrigin(const std::string& url, const std::string& feedUrl) {
    size_t b1 = 0, e1 = 0, b2 = 0, e2 = 0;
    if (!Authority(url, b1, e1) || !Authority(feedUrl, b2, e2)) return false;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto hostPart = [](const std::string& u, size_t b, size_t e) {
        // Takes the part after the last '@' inside [b, e), or the whole authority when there is
        // none.
        const size_t at = u.rfind('@', e == 0 ? 0 : e - 1);
        return u.substr(at != std::string::npos && at >= b ? at + 1 : b, e - (at != std::string::npos && at >= b ? at + 1 : b));
    };
    return lower(url.substr(0, b1)) == lower(feedUrl.substr(0, b2)) &&
           lower(hostPart(url, b1, e1)) == lower(hostPart(feedUrl, b2, e2));
}

int MoveUrlLoginsOutOfDatabase() {
    int changed = 0;
    // The login is stored before the row changes. When updating the URL fails, the row is deleted
    // instead, and either outcome counts as a change.
    for (const PodcastSubscription& s : ListPodcasts()) {
        if (!UrlHasLogin(s.feedUrl)) continue;
        FeedLogin login;
        const std::string clean = SplitUrlLogin(s.feedUrl, login);
        // The login is kept protected first; only then does the clear copy go.
        if (!StoreFeedLogin(clean, login)) continue;
        if (SetPodcastFeedUrl(s.id, clean) || DeletePodcast(s.id)) ++changed;  // a duplicate row goes
    }
    return changed;
}

void SetFeedLoginFolder(const std::string& folder) {
    // Takes the lock so the folder cannot change in the middle of a store operation.
    std::lock_guard<std::mutex> guard(g_lock);
    g_folder = folder;
}

}  // namespace tl
