#include "playlist/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tl {

namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The kind of a listed entry without following links; DT_UNKNOWN (some file
// systems) is resolved with fstatat.
unsigned char EntryKind(DIR* dir, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

std::string JoinPath(const std::string& folder, const char* name) {
    std::string path;
    path.reserve(folder.size() + 1 + std::char_traits<char>::length(name));
    path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool NameHasScanExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && HasScanExtension(std::string_view(dot));
}

// Unicode case mapping independent of the process's locale settings.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l != static_cast<locale_t>(0) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

// The name as case-folded code points. Bytes that are not valid UTF-8 keep
// their value above the Unicode range, so they sort after all text.
std::u32string FoldedName(std::string_view name) {
    std::u32string out;
    out.reserve(name.size());
    const locale_t loc = CaseLocale();
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        char32_t cp = 0x110000 + c;
        size_t n = 1;
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 1) {
            cp = c;
        } else if (len > 1 && i + len <= name.size()) {
            char32_t v = c & (0x7F >> len);
            bool ok = true;
            for (size_t k = 1; k < len && ok; ++k) {
                const auto cc = static_cast<unsigned char>(name[i + k]);
                ok = (cc & 0xC0) == 0x80;
                v = (v << 6) | (cc & 0x3F);
            }
            if (ok && v <= 0x10FFFF) {
                cp = v;
                n = len;
            }
        }
        if (cp < 0x110000 && loc != static_cast<locale_t>(0)) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
        out.push_back(cp);
        i += n;
    }
    return out;
}

// A listed folder entry: its name and kind.
struct Listed {
    std::string name;
    unsigned char kind;
};

// The folder's entries (without "." and ".."), in name order.
std::vector<Listed> ListSorted(DIR* dir) {
    std::vector<Listed> entries;
    while (const dirent* entry = readdir(dir)) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        entries.push_back({entry->d_name, EntryKind(dir, entry)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return NameLessNoCase(a.name, b.name); });
    return entries;
}

}  // namespace

bool NameLessNoCase(std::string_view a, std::string_view b) {
    const std::u32string fa = FoldedName(a);
    const std::u32string fb = FoldedName(b);
    if (fa != fb) return fa < fb;
    return a < b;  // names differing only in case: a fixed order all the same
}

std::string ExtensionOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool HasScanExtension(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot);
    if (ext.size() > 5) return false;  // ".midi", ".flac" ... are the longest
    const std::string lower = ExtensionOf(ext);
    return std::find(ScanExtensions.begin(), ScanExtensions.end(), lower) != ScanExtensions.end();
}

void ScanFolderRecursive(const std::string& folder, std::vector<std::string>& out, int depth) {
    if (depth > kMaxScanDepth) return;
    std::vector<Listed> entries;
    {
        DirPtr dir(opendir(folder.empty() ? "." : folder.c_str()));
        if (!dir) return;  // unreadable: contributes nothing
        entries = ListSorted(dir.get());
    }  // closed before descending: deep trees hold no descriptor per level
    for (const Listed& entry : entries) {
        switch (entry.kind) {
        case DT_DIR:
            ScanFolderRecursive(JoinPath(folder, entry.name.c_str()), out, depth + 1);
            break;
        case DT_REG:
            if (NameHasScanExtension(entry.name.c_str())) out.push_back(JoinPath(folder, entry.name.c_str()));
            break;
        default:  // links, devices, sockets, fifos: never followed or taken
            break;
        }
    }
}

int LoadFolderOfFile(const std::string& path, std::vector<std::string>& list) {
    list.clear();
    const auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos) {
        list.push_back(path);
        return 0;
    }
    const std::string folder = path.substr(0, sep + 1);
    const std::string fileName = path.substr(sep + 1);
    DirPtr dir(opendir(folder.c_str()));
    if (!dir) {
        list.push_back(path);
        return 0;
    }
    int found = -1;
    for (const Listed& entry : ListSorted(dir.get())) {
        if (!NameHasScanExtension(entry.name.c_str())) continue;
        unsigned char kind = entry.kind;
        if (kind == DT_LNK) {
            // A link to a file is listed like the file (the user may have
            // opened it); links to folders and special files are not.
            struct stat st;
            if (fstatat(dirfd(dir.get()), entry.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) kind = DT_REG;
        }
        if (kind != DT_REG) continue;  // folders, fifos, devices: never entries
        if (found < 0 && fileName == entry.name) found = static_cast<int>(list.size());
        list.push_back(folder + entry.name);
    }
    return found < 0 ? 0 : found;
}

std::vector<std::string> SortedFolderTree(const std::string& folder) {
    std::vector<std::string> tree;
    ScanFolderRecursive(folder, tree, 0);
    // std::string compares as unsigned bytes: ordinal order, upper case
    // before lower case, a prefix before its extensions.
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace tl
