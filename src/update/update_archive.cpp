#include "update/update_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// "." or "./" (any mix of "." steps and slashes): the archive's own folder.
bool IsFolderItself(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    bool dot = false;
    for (char c : path) {
        if (c != '.' && c != '/') return false;
        dot = dot || c == '.';
    }
    return dot && path.find("..") == std::string_view::npos;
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

constexpr char kWriteFailed[] = "Could not write the update's files";

// Copies one entry's data; empty text on success. Every write must succeed
// in full: libarchive reports a short write (a full disk) only as a warning,
// and would then pad the file with zeros to its full size.
std::string CopyData(archive* in, archive* out, uint64_t& end) {
    end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return ArchiveError(in, "The update archive is damaged");
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return ArchiveError(out, kWriteFailed);
        end = std::max<uint64_t>(end, uint64_t(offset) + size);
    }
}

enum class EntryCheck { Use, Skip };

// Checks one entry and gives it its clean relative name; empty on success.
// The folder itself ("./", as "tar -C dir -czf x.tar.gz ." writes it) is
// skipped: it is the staging folder.
std::string PrepareEntry(archive_entry* entry, EntryCheck& check) {
    check = EntryCheck::Use;
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const mode_t type = archive_entry_filetype(entry);
    std::vector<std::string> steps;
    if (!SafeSteps(name, steps)) {
        if (type == AE_IFDIR && archive_entry_hardlink(entry) == nullptr && IsFolderItself(name)) {
            check = EntryCheck::Skip;
            return {};
        }
        return "The update archive has an entry outside its folder: " + name;
    }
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

ReaderPtr OpenReader(const std::string& archivePath, std::string& error) {
    ReaderPtr in(archive_read_new());
    if (!in) {
        error = "Out of memory.";
        return nullptr;
    }
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) {
        error = ArchiveError(in.get(), "Could not open the update archive");
        return nullptr;
    }
    return in;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576.0);
    return text;
}

// What unpacking will need: every entry checked, and the bytes of its files
// (a file's size rounded up to whole 4 KiB blocks, plus a block for each
// entry's own records). Empty text when the archive is acceptable.
std::string Survey(const std::string& archivePath, uint64_t& bytesNeeded) {
    bytesNeeded = 0;
    std::string error;
    ReaderPtr in = OpenReader(archivePath, error);
    if (!in) return error;
    size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
        if (++entries > kMaxArchiveEntries) return kTooManyEntriesText;
        EntryCheck check;
        if (std::string bad = PrepareEntry(entry, check); !bad.empty()) return bad;
        uint64_t size = 0;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            size = uint64_t(archive_entry_size(entry));
        } else if (archive_entry_filetype(entry) == AE_IFREG) {
            // A zip entry may not say its size before its data: count it.
            const void* block = nullptr;
            size_t piece = 0;
            la_int64_t offset = 0;
            int d;
            while ((d = archive_read_data_block(in.get(), &block, &piece, &offset)) == ARCHIVE_OK)
                size = std::max<uint64_t>(size, uint64_t(offset) + piece);
            if (d < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
        }
        bytesNeeded += (size + 4095) / 4096 * 4096 + 4096;
    }
}

// Free bytes for an unprivileged writer in the folder holding `path`.
bool FreeBytes(const std::string& path, uint64_t& bytes) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return false;
    bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return true;
}

// A file written by the unpacking and the size its data gave.
struct WrittenFile {
    std::string name;
    uint64_t size = 0;
};

// Extracts into the working folder (names are relative, so libarchive's own
// checks of ".." steps, absolute names and links on the way apply fully).
std::string Unpack(const std::string& archivePath, std::vector<WrittenFile>& written) {
    std::string error;
    ReaderPtr in = OpenReader(archivePath, error);
    if (!in) return error;
    WriterPtr out(archive_write_disk_new());
    if (!out) return "Out of memory.";
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK);
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return ArchiveError(in.get(), "The update archive is damaged");
        if (entries >= int(kMaxArchiveEntries)) return kTooManyEntriesText;
        EntryCheck check;
        if (std::string bad = PrepareEntry(entry, check); !bad.empty()) return bad;
        if (check == EntryCheck::Skip) continue;
        const bool plainFile = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
        const bool sizeKnown = archive_entry_size_is_set(entry) != 0;
        const uint64_t headerSize = sizeKnown && archive_entry_size(entry) > 0 ? uint64_t(archive_entry_size(entry)) : 0;
        const std::string name = archive_entry_pathname(entry);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return ArchiveError(out.get(), kWriteFailed);
        uint64_t end = 0;
        if (plainFile && (headerSize > 0 || !sizeKnown))
            if (std::string bad = CopyData(in.get(), out.get(), end); !bad.empty()) return bad;
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return ArchiveError(out.get(), kWriteFailed);
        if (plainFile) written.push_back({name, sizeKnown ? headerSize : end});
        ++entries;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return ArchiveError(out.get(), kWriteFailed);
    if (entries == 0) return "The update archive is empty.";
    return {};
}

// Every unpacked file is on the disk with the size the archive gave it.
std::string VerifyUnpacked(const fs::path& staging, const std::vector<WrittenFile>& written) {
    for (const WrittenFile& f : written) {
        struct stat st;
        const fs::path path = staging / f.name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return "The update's file " + f.name + " is missing after unpacking.";
        if (uint64_t(st.st_size) != f.size)
            return "The update's file " + f.name + " has " + std::to_string(st.st_size) + " bytes instead of " +
                   std::to_string(f.size) + ".";
    }
    // Written through to the disk: a failure of delayed writing shows here.
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "Could not read " + staging.string() + ": " + std::strerror(errno);
    const bool synced = ::syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) return std::string(kWriteFailed) + ": " + std::strerror(err);
    return {};
}

}  // namespace

bool IsKeptName(std::string_view name) {
    static constexpr std::string_view kKept[] = {"Tunelark.ini", "Tunelark.db", "Tunelark.db-wal",
                                                 "Tunelark.db-shm", "Tunelark.db-journal", "update.sh",
                                                 "update_temp", kPreviousFolderName};
    for (std::string_view k : kKept)
        if (name == k) return true;
    return false;
}

std::string UnpackUpdateArchive(const std::string& archivePath, const std::string& stagingDir,
                                const UnpackOptions& options) {
    std::error_code ec;
    fs::remove_all(stagingDir, ec);
    if (ec) return "Could not clear " + stagingDir + ": " + ec.message();
    // Everything is checked, and the room measured, before a byte is written.
    uint64_t needed = 0;
    if (std::string error = Survey(archivePath, needed); !error.empty()) return error;
    if (!fs::create_directories(stagingDir, ec) || ec)
        return "Could not create " + stagingDir + ": " + (ec ? ec.message() : std::string("it exists"));
    uint64_t free = 0;
    if (options.checkFreeSpace && FreeBytes(stagingDir, free) && free < needed) {
        fs::remove_all(stagingDir, ec);
        return "There is not enough free space for the update in " + stagingDir + ": it needs " + Megabytes(needed) +
               ", and " + Megabytes(free) + " are free.";
    }
    const fs::path archive = fs::absolute(archivePath, ec);
    const fs::path before = fs::current_path(ec);
    if (ec) return "Could not read the working folder: " + ec.message();
    fs::current_path(stagingDir, ec);
    if (ec) return "Could not enter " + stagingDir + ": " + ec.message();
    std::vector<WrittenFile> written;
    std::string error = Unpack(archive.string(), written);
    fs::current_path(before, ec);
    if (error.empty()) error = VerifyUnpacked(stagingDir, written);
    if (!error.empty()) fs::remove_all(stagingDir, ec);
    return error;
}

namespace {

// The files moved so far, undone in reverse when a later one fails.
struct Move {
    fs::path target;
    bool hadOld = false;  // the old file went to the previous-version folder
};

void UndoMoves(const std::vector<Move>& moves, const fs::path& staging, const fs::path& app, const fs::path& previous) {
    std::error_code ec;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const fs::path rel = it->target.lexically_relative(app);
        fs::rename(it->target, staging / rel, ec);  // the new file back where it came from
        if (ec) fs::remove(it->target, ec);
        if (it->hadOld) fs::rename(previous / rel, it->target, ec);
    }
}

}  // namespace

std::string InstallStagedFiles(const std::string& stagingDir, const std::string& appDir) {
    std::error_code ec;
    const fs::path staging(stagingDir), app(appDir);
    const fs::path previous = app / kPreviousFolderName;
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
    // The files being replaced go to the previous-version folder, kept until
    // the new program has started; a failure on the way puts them back.
    fs::remove_all(previous, ec);
    if (ec) return "Could not clear " + previous.string() + ": " + ec.message();
    std::vector<Move> moves;
    for (const fs::path& rel : files) {
        const fs::path target = app / rel;
        Move move{target, false};
        std::string failure;
        if (fs::exists(fs::symlink_status(target, ec))) {
            fs::create_directories((previous / rel).parent_path(), ec);
            if (!ec) fs::rename(target, previous / rel, ec);
            if (ec) failure = "Could not set aside " + target.string() + ": " + ec.message();
            move.hadOld = !ec;
        }
        if (failure.empty()) {
            fs::rename(staging / rel, target, ec);
            if (ec) failure = "Could not put " + target.string() + " in place: " + ec.message();
        }
        if (!failure.empty()) {
            if (move.hadOld) fs::rename(previous / rel, target, ec);
            UndoMoves(moves, staging, app, previous);
            return failure;
        }
        moves.push_back(move);
    }
    return {};
}

std::string RemovePreviousVersion(const std::string& appDir) {
    std::error_code ec;
    const fs::path previous = fs::path(appDir) / kPreviousFolderName;
    if (!fs::exists(fs::symlink_status(previous, ec))) return {};
    fs::remove_all(previous, ec);
    return ec ? "Could not remove " + previous.string() + ": " + ec.message() : std::string();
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
        EntryCheck check;
        if (std::string error = PrepareEntry(entry, check); !error.empty()) return error;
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
