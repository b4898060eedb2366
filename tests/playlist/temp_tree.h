/*
 * Creates a uniquely named folder under TMPDIR, or /tmp when that is unset or empty, and deletes
 * it with its contents on destruction. File and Folder build paths below it, creating any parent
 * folders on the way. ReadBytes returns a file's exact bytes for comparison.
 */
#pragma once
// A temporary folder for one test, removed with everything in it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tl::test {

class TempTree {
public:
    TempTree() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tl-playlist-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern becomes the real path; if it fails,
        // root_ stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~TempTree() {
        if (root_.empty()) return;
        std::error_code ec;
        // Make unreadable folders removable again.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Symlinked folders are passed over, so chmod never touches anything outside the tree.
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
        }
        chmod(root_.c_str(), 0755);
        std::filesystem::remove_all(root_, ec);
    }
    // Copying is disabled because each copy would delete the same folder in its destructor.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Creates the file (and its folders) with the given bytes; returns its path.
    std::string File(const std::string& relative, const std::string& bytes = {}) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode keeps CR and NUL bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Folder(const std::string& relative) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::string root_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tl::test
