#include "playlist/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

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
    DirPtr dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return;  // unreadable: contributes nothing
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        switch (EntryKind(dir.get(), entry)) {
        case DT_DIR:
            ScanFolderRecursive(JoinPath(folder, entry->d_name), out, depth + 1);
            break;
        case DT_REG:
            if (NameHasScanExtension(entry->d_name)) out.push_back(JoinPath(folder, entry->d_name));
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
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name) || !NameHasScanExtension(entry->d_name)) continue;
        unsigned char kind = EntryKind(dir.get(), entry);
        if (kind == DT_LNK) {
            // A link to a file is listed like the file (the user may have
            // opened it); links to folders and special files are not.
            struct stat st;
            if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) kind = DT_REG;
        }
        if (kind != DT_REG) continue;  // folders, fifos, devices: never entries
        if (found < 0 && fileName == entry->d_name) found = static_cast<int>(list.size());
        list.push_back(folder + entry->d_name);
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
