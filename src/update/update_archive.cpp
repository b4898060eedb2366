#include "update/update_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace tl::update {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const noexcept { archive_write_free(a); }
};
using ReaderPtr = std::unique_ptr<archive, ReadDeleter>;
using WriterPtr = std::unique_ptr<archive, WriteDeleter>;

// The steps of a relative path without "." steps; false when it is absolute
// or empty or has a ".." step.
bool SafeSteps(std::string_view path, std::vector<std::string>& steps) {
    steps.clear();
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view step = path.substr(start, end - start);
        if (step == "..") return false;
        if (!step.empty() && step != ".") steps.emplace_back(step);
        start = end + 1;
    }
    return !steps.empty();
}

// A symbolic link at `entry` pointing at `target` stays inside the folder.
// ".." steps are allowed only at the start of the target: after a named
// step (which may itself be a link) a ".." would not mean what it says.
bool LinkStaysInside(std::string_view entry, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> steps;
    if (!SafeSteps(entry, steps)) return false;
    int depth = int(steps.size()) - 1;  // the link's own folder
    bool named = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view step = target.substr(start, end - start);
        if (step == "..") {
            if (named || --depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            named = true;
        }
        start = end + 1;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& steps) {
    std::string out;
    for (const std::string& s : steps) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string ArchiveError(archive* a, const char* what) {
    const char* text = archive_error_string(a);
    return std::string(what) + ": " + (text ? text : "unknown error");
}

// Copies one entry's data; empty text on success.
std::string CopyData(archive* in, archive* out) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return ArchiveError(in, "The update archive is damaged");
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
            return ArchiveError(out, "Could not write the update's files");
    }
}

// Checks one entry and gives it its clean relative name; empty on success.
std::string PrepareEntry(archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    std::vector<std::string> steps;
    if (!SafeSteps(name, steps)) return "The update archive has an entry outside its folder: " + name;
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink != nullptr) {
        std::vector<std::string> linkSteps;
        if (!SafeSteps(hardlink, linkSteps))
            return "The update archive has a link out of its folder: " + name;
        archive_entry_set_hardlink(entry, Joined(linkSteps).c_str());
    } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !LinkStaysInside(name, target))
            return "The update archive has a link out of its folder: " + name;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return "The update archive has an entry that is not a file or folder: " + name;
    }
    archive_entry_set_pathname(entry, Joined(steps).c_str());
    // Plain permissions only: no set-user-id, set-group-id or sticky bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    return {};
}

// Extracts into the working folder (names are relative, so libarchive's own
// checks of ".." steps, absolute names and links on the way apply fully).
std::string Unpack(const std::string& archivePath) {
    ReaderPtr in(archive_read_new());
    WriterPtr out(archive_write_disk_new());
    if (!in || !out) return "Out of memory.";
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_zip(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return ArchiveError(in.get(), "Could not open the update archive");
    int files = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
        if (files >= int(kMaxArchiveEntries)) return kTooManyEntriesText;
        if (std::string error = PrepareEntry(entry); !error.empty()) return error;
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return ArchiveError(out.get(), "Could not write the update's files");
        if (archive_entry_size(entry) > 0)
            if (std::string error = CopyData(in.get(), out.get()); !error.empty()) return error;
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return ArchiveError(out.get(), "Could not write the update's files");
        ++files;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return ArchiveError(out.get(), "Could not write the update's files");
    if (files == 0) return "The update archive is empty.";
    return {};
}

}  // namespace

bool IsKeptName(std::string_view name) {
    static constexpr std::string_view kKept[] = {"Tunelark.ini", "Tunelark.db", "Tunelark.db-wal",
                                                 "Tunelark.db-shm", "Tunelark.db-journal", "update.sh",
                                                 "update_temp"};
    for (std::string_view k : kKept)
        if (name == k) return true;
    return false;
}

std::string UnpackUpdateArchive(const std::string& archivePath, const std::string& stagingDir) {
    std::error_code ec;
    fs::remove_all(stagingDir, ec);
    if (ec) return "Could not clear " + stagingDir + ": " + ec.message();
    if (!fs::create_directories(stagingDir, ec) || ec)
        return "Could not create " + stagingDir + ": " + (ec ? ec.message() : std::string("it exists"));
    const fs::path archive = fs::absolute(archivePath, ec);
    const fs::path before = fs::current_path(ec);
    if (ec) return "Could not read the working folder: " + ec.message();
    fs::current_path(stagingDir, ec);
    if (ec) return "Could not enter " + stagingDir + ": " + ec.message();
    std::string error = Unpack(archive.string());
    fs::current_path(before, ec);
    if (!error.empty()) fs::remove_all(stagingDir, ec);
    return error;
}

std::string InstallStagedFiles(const std::string& stagingDir, const std::string& appDir) {
    std::error_code ec;
    const fs::path staging(stagingDir), app(appDir);
    std::vector<fs::path> folders, files;  // relative to the staging folder
    fs::recursive_directory_iterator it(staging, fs::directory_options::none, ec);
    if (ec) return "Could not read " + stagingDir + ": " + ec.message();
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return "Could not read " + stagingDir + ": " + ec.message();
        const fs::path rel = it->path().lexically_relative(staging);
        if (it.depth() == 0 && IsKeptName(rel.string())) {
            it.disable_recursion_pending();
            continue;
        }
        const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
        (folder ? folders : files).push_back(rel);
    }
    // First every folder, and a look at what is in the way: nothing has
    // been replaced when one of these fails.
    for (const fs::path& rel : folders) {
        const fs::path target = app / rel;
        const fs::file_status st = fs::symlink_status(target, ec);
        if (fs::exists(st) && !fs::is_directory(st)) return target.string() + " is in the way of the update's folder.";
        if (!fs::exists(st) && !fs::create_directory(target, ec) && ec)
            return "Could not create " + target.string() + ": " + ec.message();
    }
    for (const fs::path& rel : files) {
        const fs::file_status st = fs::symlink_status(app / rel, ec);
        if (fs::is_directory(st)) return (app / rel).string() + " is a folder where the update has a file.";
    }
    for (const fs::path& rel : files) {
        fs::rename(staging / rel, app / rel, ec);
        if (ec) return "Could not put " + (app / rel).string() + " in place: " + ec.message();
    }
    return {};
}

std::string CheckUpdateArchiveListing(std::string_view archiveBytes) {
    ReaderPtr in(archive_read_new());
    if (!in) return "Out of memory.";
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_memory(in.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK)
        return ArchiveError(in.get(), "Could not open the update archive");
    size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
        if (++entries > kMaxArchiveEntries) return kTooManyEntriesText;
        if (std::string error = PrepareEntry(entry); !error.empty()) return error;
        if (archive_read_data_skip(in.get()) < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
    }
    if (entries == 0) return "The update archive is empty.";
    return {};
}

int UpdateHelperMain(int argc, char** argv) {
    if (argc < 2) return -1;
    const std::string mode = argv[1];
    if (mode != "--unpack-update" && mode != "--install-update") return -1;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s %s SOURCE FOLDER\n", argv[0], mode.c_str());
        return 1;
    }
    const std::string error =
        mode == "--unpack-update" ? UnpackUpdateArchive(argv[2], argv[3]) : InstallStagedFiles(argv[2], argv[3]);
    if (error.empty()) return 0;
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
}

}  // namespace tl::update
