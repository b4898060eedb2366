/*
 * Keeps an INI file in memory as a list of sections, each holding its raw lines, so a save writes
 * every untouched line back exactly as it was read. Parse splits text into sections at header
 * lines and classifies each other line once with MakeEntry. Reads go through per-section and
 * per-document indexes keyed by the lowercased name, which keep the first occurrence. Writes
 * replace or insert Entry lines and then either patch or invalidate those indexes. The one-call
 * profile functions each Load a fresh Document, and saves go through WriteFileAtomically, which
 * follows links, clears stale temporaries and renames a synced temporary over the target.
 */
#include "platform/ini/ini.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "platform/paths/paths.h"

namespace tl::ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // ASCII only: bytes of UTF-8 sequences stay as they are, so non-ASCII names compare byte
        // for byte.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Value as the reader hands it out: trimmed, one pair of surrounding quotes gone.
std::string_view Unquote(std::string_view v) {
    v = Trim(v);
    // Both ends must carry the same quote, so a lone quote character or a value like "a' is
    // returned as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// Cut to maxChars characters, counting UTF-8 sequences as one character.
std::string CutChars(std::string_view s, std::size_t maxChars) {
    // A string never has more characters than bytes, so one no longer in bytes than maxChars fits
    // and is copied whole.
    if (maxChars == kNoLimit || s.size() <= maxChars) return std::string(s);
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (chars == maxChars) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, and a stray continuation or invalid byte counts
        // as a one-byte character. Example: "héllo" with maxChars 2 takes 'h' (1 byte), then 0xC3
        // gives 2 bytes, stops at i = 3 and returns "hé".
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is taken only up to the end.
        if (i + len > s.size()) len = s.size() - i;
        i += len;
        ++chars;
    }
    return std::string(s.substr(0, i));
}

bool ValidSectionName(std::string_view s) {
    // ParseHeader ends a name at the first ']', so a name holding one would not read back the
    // same.
    return s.find_first_of("\r\n]") == std::string_view::npos;
}

bool ValidKeyName(std::string_view k) {
    k = Trim(k);
    // A key starting with '[' could be parsed as a header, one starting with ';' as a comment;
    // either would be lost on the next read.
    if (k.empty() || k.front() == '[' || k.front() == ';') return false;
    return k.find_first_of("\r\n=") == std::string_view::npos;
}

// A value never spans lines: line breaks become blanks.
std::string OneLine(std::string_view v) {
    std::string out(v);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// One line of a section; keyLower and eq are set only for lines MakeEntry recognised as key lines.
struct Entry {
    std::string raw;       // the line as it stands in the file
    std::string keyLower;  // empty for comments, blank and other lines
    std::size_t eq = std::string::npos;  // position of '=' in raw for key lines
};

struct Section {
    std::string name;      // as written in the header (trimmed)
    bool hasHeader = true; // false for lines before the first header
    std::string header;    // header line as in the file
    std::vector<Entry> entries;
    // First entry of each key; rebuilt after deletions.
    mutable std::unordered_map<std::string, std::size_t> index;
    mutable bool indexValid = false;

    // Built lazily on the first lookup after a change; emplace keeps the first position of a
    // repeated key, which is the entry that reads and writes act on.
    void BuildIndex() const {
        if (indexValid) return;
        index.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].keyLower.empty()) index.emplace(entries[i].keyLower, i);
        }
        indexValid = true;
    }
    const Entry* FindKey(const std::string& lower) const {
        BuildIndex();
        auto it = index.find(lower);
        // The pointer points into entries and holds only until that vector changes.
        return it == index.end() ? nullptr : &entries[it->second];
    }
};

Entry MakeEntry(std::string raw) {
    Entry e;
    e.raw = std::move(raw);
    std::string_view t = Trim(e.raw);
    // Blank lines, comments, lines without '=' and lines with an empty key stay unkeyed and are
    // written back verbatim.
    if (t.empty() || t.front() == ';' || t.front() == '#') return e;
    // Splits at the first '=', so "a=b=c" is key "a" with value "b=c".
    std::size_t eq = e.raw.find('=');
    if (eq == std::string::npos) return e;
    std::string_view key = Trim(std::string_view(e.raw).substr(0, eq));
    if (key.empty()) return e;
    e.keyLower = Lower(key);
    e.eq = eq;
    return e;
}

Entry KeyLine(std::string_view key, std::string_view value) {
    // Written as "key=value" with no blanks around '='; the value is not trimmed here, since
    // readers trim it through Unquote.
    std::string raw(Trim(key));
    raw += '=';
    raw += OneLine(value);
    return MakeEntry(std::move(raw));
}

// "[name]" possibly followed by blanks or a comment.
bool ParseHeader(std::string_view line, std::string* name) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return false;
    // Anything after the first ']' is ignored, so "[main] ; x" names the section "main".
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = std::string(Trim(t.substr(1, close - 1)));
    return true;
}

}  // namespace

std::int32_t ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The arithmetic is unsigned, so overflow wraps instead of being undefined: "4294967296"
        // gives 0.
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    // "-5" gives 0u - 5 = 4294967291, which the cast turns back into -5.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

struct Document::Impl {
    std::vector<Section> sections;  // sections[0] holds the lines before any header
    std::unordered_map<std::string, std::size_t> byName;  // first section of each name

    // Reset keeps sections[0] present as the headerless lead section, which Parse fills first and
    // Text writes without a header.
    Impl() { Reset(); }
    void Reset() {
        sections.clear();
        byName.clear();
        Section lead;
        lead.hasHeader = false;
        sections.push_back(std::move(lead));
    }
    void Reindex() {
        byName.clear();
        // Starts at 1 so the lead section cannot be found by name; emplace keeps the first of
        // repeated section names.
        for (std::size_t i = 1; i < sections.size(); ++i) byName.emplace(Lower(sections[i].name), i);
    }
    Section* Find(std::string_view name) {
        auto it = byName.find(Lower(Trim(name)));
        return it == byName.end() ? nullptr : &sections[it->second];
    }
    const Section* Find(std::string_view name) const {
        auto it = byName.find(Lower(Trim(name)));
        return it == byName.end() ? nullptr : &sections[it->second];
    }
    Section& FindOrAdd(std::string_view name) {
        if (Section* s = Find(name)) return *s;
        Section s;
        s.name = std::string(Trim(name));
        s.header = "[" + s.name + "]";
        sections.push_back(std::move(s));
        byName.emplace(Lower(sections.back().name), sections.size() - 1);
        return sections.back();
    }
    void Remove(std::string_view name) {
        std::string lower = Lower(Trim(name));
        auto it = byName.find(lower);
        if (it == byName.end()) return;
        // Only the first section of that name is erased, and a later one of the same name is found
        // after Reindex; indices behind the erased one shift down, so byName is rebuilt.
        sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(it->second));
        Reindex();
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::Parse(std::string_view text) {
    impl_->Reset();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = &impl_->sections[0];
    std::size_t pos = 0;
    std::size_t lines = 0;
    // Every line counts, headers included; lines past the kMaxLines-th are dropped and so are
    // missing from a later save.
    while (pos < text.size() && lines++ < kMaxLines) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // CRLF files parse like LF ones; Text ends lines with '\n' only, so a saved file gets LF
        // line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string name;
        if (ParseHeader(line, &name)) {
            Section s;
            s.name = name;
            s.header = std::string(line);
            impl_->sections.push_back(std::move(s));
            // Reassigned after each push_back, since that may reallocate sections and move the
            // section current pointed to.
            current = &impl_->sections.back();
            continue;
        }
        current->entries.push_back(MakeEntry(std::string(line)));
    }
    impl_->Reindex();
}

bool Document::Load(const std::string& path) {
    impl_->Reset();
    // Only a regular file is read: a FIFO in its place would block for good.
    const int fd = paths::OpenRegularFile(path);
    // A missing file counts as an empty document; any other open error is a failure.
    if (fd < 0) return errno == ENOENT;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return false;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxFileBytes) text.append(buf, n);
    bool ok = !std::ferror(f) && text.size() <= kMaxFileBytes;
    std::fclose(f);
    if (!ok) return false;
    Parse(text);
    return true;
}

std::string Document::Text() const {
    std::string out;
    // Sections in file order, each line ended by '\n', so a file whose last line had no line end
    // gains one.
    for (const Section& s : impl_->sections) {
        if (s.hasHeader) {
            out += s.header;
            out += '\n';
        }
        for (const Entry& e : s.entries) {
            out += e.raw;
            out += '\n';
        }
    }
    return out;
}

// Settings may hold secrets (protected, but still): a new file is the owner's alone.
bool Document::Save(const std::string& path) const { return WriteFileAtomically(path, Text(), 0600); }

std::optional<std::string> Document::Find(std::string_view section, std::string_view key) const {
    const Section* s = impl_->Find(section);
    if (!s) return std::nullopt;
    const Entry* e = s->FindKey(Lower(Trim(key)));
    if (!e) return std::nullopt;
    // The value is everything after the first '=' of the line.
    return std::string(Unquote(std::string_view(e->raw).substr(e->eq + 1)));
}

std::string Document::GetString(std::string_view section, std::string_view key, std::string_view def,
                                std::size_t maxChars) const {
    std::optional<std::string> v = Find(section, key);
    // The default is trimmed here; a found value was already trimmed by Find.
    if (!v) return CutChars(Trim(def), maxChars);
    return CutChars(*v, maxChars);
}

std::int32_t Document::GetInt(std::string_view section, std::string_view key, std::int32_t def) const {
    std::optional<std::string> v = Find(section, key);
    // An empty value gives def, but a non-numeric one such as "abc" gives 0 through
    // ParseProfileInt.
    if (!v || v->empty()) return def;
    return ParseProfileInt(*v);
}

bool Document::WriteString(std::string_view section, std::optional<std::string_view> key,
                           std::optional<std::string_view> value) {
    // Checked before the null-key case, so deleting a section under an invalid name also fails.
    if (!ValidSectionName(section)) return false;
    if (!key) {
        // Deleting a section that does not exist still returns true.
        impl_->Remove(section);
        return true;
    }
    if (!ValidKeyName(*key)) return false;
    std::string lower = Lower(Trim(*key));
    if (!value) {
        Section* s = impl_->Find(section);
        if (!s) return true;
        auto& v = s->entries;
        // The linear search finds the first entry of that key, the same one the index gives; later
        // duplicates stay, and the next one is found after the index rebuild.
        auto it = std::find_if(v.begin(), v.end(), [&](const Entry& e) { return e.keyLower == lower; });
        if (it != v.end()) {
            v.erase(it);
            s->indexValid = false;
        }
        return true;
    }
    // Writing a key into a missing section creates the section at the end of the file.
    Section& s = impl_->FindOrAdd(section);
    s.BuildIndex();
    auto it = s.index.find(lower);
    if (it != s.index.end()) {
        Entry& e = s.entries[it->second];
        // Keep the key as it is spelled in the file.
        std::string name(Trim(std::string_view(e.raw).substr(0, e.eq)));
        // The old line is rewritten in "name=value" form, dropping its own blanks around '=' and
        // any quotes.
        e = KeyLine(name, *value);
        return true;
    }
    // After the section's last non-blank line, so blank lines between
    // sections stay where they are.
    std::size_t at = s.entries.size();
    while (at > 0 && Trim(s.entries[at - 1].raw).empty()) --at;
    s.entries.insert(s.entries.begin() + static_cast<std::ptrdiff_t>(at), KeyLine(*key, *value));
    // Only an append moves no existing entry, so the index can be patched; an insert before blank
    // lines shifts them, so the index is rebuilt on the next lookup.
    if (at == s.entries.size() - 1) {
        s.index.emplace(lower, at);
    } else {
        s.indexValid = false;
    }
    return true;
}

bool Document::WriteSection(std::string_view section, const std::optional<std::vector<std::string>>& lines) {
    if (!ValidSectionName(section)) return false;
    if (!lines) {
        impl_->Remove(section);
        return true;
    }
    Section& s = impl_->FindOrAdd(section);
    // Every old line goes, comments and blank lines included.
    s.entries.clear();
    s.indexValid = false;
    for (const std::string& line : *lines) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // A line without '=' is kept as an unkeyed line only if it passes the name rule, so
            // empty lines and lines beginning with ';' or '[' are dropped.
            if (ValidKeyName(line)) s.entries.push_back(MakeEntry(OneLine(line)));
            continue;
        }
        // Lines with an invalid key part, such as "=x", are skipped and the call still returns
        // true.
        if (!ValidKeyName(line.substr(0, eq))) continue;
        s.entries.push_back(KeyLine(line.substr(0, eq), std::string_view(line).substr(eq + 1)));
    }
    return true;
}

bool Document::HasSection(std::string_view section) const { return impl_->Find(section) != nullptr; }

std::vector<std::string> Document::SectionNames() const {
    std::vector<std::string> names;
    // Starting at 1 leaves out the lead section; a repeated section name is listed each time it
    // occurs.
    for (std::size_t i = 1; i < impl_->sections.size(); ++i) names.push_back(impl_->sections[i].name);
    return names;
}

std::vector<std::pair<std::string, std::string>> Document::ReadSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const Section* s = impl_->Find(section);
    if (!s) return out;
    for (const Entry& e : s->entries) {
        // Every key line is listed, repeated keys included, with the key spelled as in the file.
        if (e.keyLower.empty()) continue;
        std::string_view raw(e.raw);
        out.emplace_back(std::string(Trim(raw.substr(0, e.eq))), std::string(Unquote(raw.substr(e.eq + 1))));
    }
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    std::size_t maxChars, const std::string& path) {
    Document d;
    // Load's result is ignored: an unreadable or oversized file reads as empty and gives the
    // default.
    d.Load(path);
    return d.GetString(section, key, def, maxChars);
}

std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, std::int32_t def,
                                  const std::string& path) {
    Document d;
    d.Load(path);
    return d.GetInt(section, key, def);
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, const std::string& path) {
    Document d;
    if (!d.Load(path)) return false;  // never replace a file we could not read
    if (!d.WriteString(section, key, value)) return false;
    return d.Save(path);
}

bool WritePrivateProfileSection(std::string_view section, const std::optional<std::vector<std::string>>& lines,
                                const std::string& path) {
    Document d;
    // As in WritePrivateProfileString, a file that cannot be read is left untouched.
    if (!d.Load(path)) return false;
    if (!d.WriteSection(section, lines)) return false;
    return d.Save(path);
}

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/", "/x/a.ini" gives "/x".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file a path stands for: symbolic links followed (relative targets
// from the link's own folder), also when the last target does not exist
// yet. Empty for a loop of links.
std::string FollowLinks(const std::string& path) {
    constexpr int kMaxLinks = 40;
    std::string p = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st{};
        // Stops at the first path that is not a link or does not exist, so a dangling link
        // resolves to the file a save will create.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        // A target filling the whole buffer may be cut off, so it is not followed and the link
        // path itself is returned.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return p;
        target.resize(static_cast<std::size_t>(n));
        // A link /home/u/a.ini pointing to conf/a.ini gives /home/u/conf/a.ini.
        p = target.front() == '/' ? target : FolderOf(p) + "/" + target;
    }
    // Forty hops without reaching a non-link also count as a loop.
    return {};
}

// Temporaries are named <file>.tmpXXXXXX.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp";
    // mkstemp replaces exactly six X's, so a match is the prefix plus six characters.
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes temporaries of `path` that a save killed half way left behind.
// A save holds a lock on its temporary while it writes, so a temporary that
// can be locked belongs to nobody; a very young one may not be locked yet.
void RemoveStaleTemporaries(const std::string& path) {
    constexpr time_t kYoungSeconds = 2;
    const std::string folder = FolderOf(path);
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOf(name, base)) continue;
        const std::string tmp = folder + "/" + name;
        struct stat st{};
        // Only regular files owned by this user are touched; lstat does not follow a link placed
        // under a temporary's name.
        if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kYoungSeconds) continue;
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // close releases the lock; a temporary still locked by a running save is left alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(tmp.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

bool WriteFileAtomically(const std::string& pathOrLink, std::string_view content, unsigned mode) {
    // A settings file kept elsewhere behind a link (dotfile managers) is
    // written where it lives; the link stays a link.
    const std::string path = FollowLinks(pathOrLink);
    if (path.empty()) return false;
    RemoveStaleTemporaries(path);
    std::string dir = FolderOf(path);
    std::string tmp = path + ".tmpXXXXXX";
    // mkstemp creates the file with mode 0600 and writes the chosen name into tmp in place.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    ::flock(fd, LOCK_EX | LOCK_NB);  // marks the temporary as in use until closed
    struct stat st{};
    // The mode comes from the resolved target; fchmod ignores the umask, so the file gets exactly
    // these bits.
    mode_t wanted = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(mode);
    bool ok = ::fchmod(fd, wanted) == 0;
    const char* p = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        // write may write fewer bytes than asked; the loop resumes where it stopped and retries
        // after a signal interruption.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename, so a crash after the rename cannot leave a
    // partial file under path.
    if (ok && ::fsync(fd) != 0) ok = false;
    // close can report a failed delayed write, so its error also counts as failure.
    if (::close(fd) != 0) ok = false;
    // The temporary lies in the target's folder, so the rename replaces the file in one step.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Once the rename succeeded, a failing directory open or fsync does not change the result.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // the rename itself reaches the disk
        ::close(dfd);
    }
    return true;
}

}  // namespace tl::ini
