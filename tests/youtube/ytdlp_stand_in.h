#pragma once
// A stand-in for the yt-dlp program: a shell script the tests write. It
// records its arguments (NUL-separated) in `args` beside itself, then runs
// the body given, which prints what the real program would.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tl::test {

class YtDlpStandIn {
public:
    YtDlpStandIn() {
        char templ[] = "/tmp/tl-ytdlp-XXXXXX";
        dir_ = mkdtemp(templ);
    }
    ~YtDlpStandIn() { std::filesystem::remove_all(dir_); }
    YtDlpStandIn(const YtDlpStandIn&) = delete;
    YtDlpStandIn& operator=(const YtDlpStandIn&) = delete;

    std::string Path() const { return dir_ + "/yt-dlp"; }
    std::string Dir() const { return dir_; }

    // The script prints `body` (a shell fragment) after recording its arguments.
    void Behave(const std::string& body) {
        std::filesystem::remove(dir_ + "/args");
        std::ofstream(Path()) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << dir_ << "/args'\n" << body << "\n";
        chmod(Path().c_str(), 0755);
    }
    // Prints `text` exactly (kept in a file beside the script).
    void Print(const std::string& text, const std::string& after = "") {
        std::ofstream(dir_ + "/out", std::ios::binary) << text;
        Behave("cat '" + dir_ + "/out'\n" + after);
    }

    bool Ran() const { return std::filesystem::exists(dir_ + "/args"); }
    std::vector<std::string> Arguments() const {
        std::ifstream in(dir_ + "/args", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all = ss.str();
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(all.substr(start, nul - start));
        return args;
    }

private:
    std::string dir_;
};

// One line of yt-dlp's --flat-playlist --dump-json output, as it writes it.
inline std::string FlatEntry(const std::string& id, const std::string& title, const std::string& channel,
                             const std::string& durationJson) {
    return "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"" + id + "\", \"url\": \"https://www.youtube.com/watch?v=" +
           id + "\", \"title\": \"" + title + "\", \"description\": null, \"duration\": " + durationJson +
           ", \"channel_id\": \"UCx\", \"channel\": \"" + channel + "\", \"view_count\": 1234}\n";
}

}  // namespace tl::test
