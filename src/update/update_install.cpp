#include "update/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/host.h"
#include "net/background.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "text/outside_text.h"
#include "update/update_download.h"

namespace tl::update {

namespace {

constexpr size_t kReportMaxBytes = 4096;

bool WriteExecutable(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());  // a fresh file, never through an old link
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += size_t(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string UpdateScriptText(const UpdateScriptPaths& p) {
    const std::string exe = ShellQuote(paths::Join(p.appDir, p.exeName));
    const std::string appDir = ShellQuote(p.appDir);
    const std::string staging = ShellQuote(paths::Join(p.appDir, "update_temp"));
    const std::string archive = ShellQuote(p.archive);
    const std::string report = ShellQuote(p.reportFile);
    std::ostringstream s;
    s << "#!/bin/sh\n";
    s << "echo 'Updating Tunelark...'\n";
    // The player must have ended before its files change (and before it is
    // started again, or the new start would hand over to the old one).
    s << "sleep 2\n";
    if (p.waitForPid > 0)
        s << "n=0; while kill -0 " << p.waitForPid << " 2>/dev/null && [ $n -lt 280 ]; do sleep 0.1; n=$((n+1)); done\n";
    s << "if " << exe << " --unpack-update " << archive << " " << staging << " 2>" << report << " && " << exe
      << " --install-update " << staging << " " << appDir << " 2>>" << report << "; then rm -f -- " << report
      << "; fi\n";
    s << "rm -rf -- " << staging << "\n";
    s << "rm -f -- " << archive << "\n";
    s << "cd " << appDir << " && " << exe << " </dev/null >/dev/null 2>&1 &\n";
    s << "rm -f -- \"$0\"\n";
    return s.str();
}

std::string UpdateReportPath() {
    const std::string dir = UpdateDownloadDir();
    return dir.empty() ? std::string() : paths::Join(dir, "update-report.txt");
}

void InstallUpdate() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const std::string& archive = DownloadedUpdatePath();
    if (archive.empty() || !paths::IsRegularFile(archive)) {
        host->MessageBox(kFileNotFoundText, "Update Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string exePath = paths::ExecutablePath();
    const size_t slash = exePath.find_last_of('/');
    UpdateScriptPaths p;
    p.appDir = slash == std::string::npos ? "." : exePath.substr(0, slash);
    p.exeName = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    p.archive = archive;
    p.reportFile = UpdateReportPath();
    if (p.reportFile.empty()) p.reportFile = "/dev/null";
    p.waitForPid = long(::getpid());
    const std::string script = paths::Join(p.appDir, "update.sh");
    std::string failure;
    if (::access(p.appDir.c_str(), W_OK) != 0)
        failure = "The program's folder " + p.appDir + " cannot be written to.";
    else if (!WriteExecutable(script, UpdateScriptText(p)))
        failure = "Could not write " + script + ".";
    else
        failure = process::StartDetached("/bin/sh", {script});
    if (!failure.empty()) {
        host->MessageBox(std::string(kScriptFailedText) + "\n\n" + text::OneLine(failure, 300), "Update Error",
                         MB_OK | MB_ICONERROR);
        return;
    }
    host->Close();
}

void ReportFailedUpdate() {
    RunInBackground<std::string>(
        []() {
            const std::string dir = ExistingUpdateDownloadDir();
            std::string reason;
            if (dir.empty()) return reason;
            const std::string path = paths::Join(dir, "update-report.txt");
            if (!paths::IsRegularFile(path)) return reason;
            std::ifstream in(path, std::ios::binary);
            reason.resize(kReportMaxBytes);
            in.read(reason.data(), std::streamsize(reason.size()));
            reason.resize(size_t(in.gcount()));
            ::unlink(path.c_str());
            return text::OneLine(reason, 500);
        },
        [](std::string reason) {
            WindowHost* host = Host();
            if (reason.empty() || host == nullptr) return;
            host->MessageBox(std::string(kInstallFailedText) + "\n\n" + reason, "Update Error", MB_OK | MB_ICONERROR);
        });
}

}  // namespace tl::update
