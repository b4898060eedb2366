// Runs real child programs: small shell scripts the tests write, standing for
// the outside tools the player starts.

#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using tl::process::Limits;
using tl::process::Outcome;
namespace proc = tl::process;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tl-process-XXXXXX";
        // mkdtemp fills in the template, which becomes the per-test folder removed in TearDown.
        dir_ = mkdtemp(templ);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a /bin/sh script and makes it executable, so Run can start it directly.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string dir_;
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndNoShellSeesThem) {
    // Each argument is printed between brackets, one per line.
    std::string echo = Script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // The marker appears only if some shell interprets an argument's text.
    const std::string marker = dir_ + "/made-by-shell";
    struct Case {
        const char* what;
        std::string arg;
    } cases[] = {
        {"double quotes", "say \"hi\" there"},
        {"backslashes before a quote", "a\\\\\"b\\"},
        {"leading dash", "--exec=rm -rf /"},
        {"newline", "line one\nline two"},
        {"non-ASCII", "Музыка 音楽 café"},
        {"shell syntax", "$(touch " + marker + "); `touch " + marker + "` ; touch " + marker},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // The extra "next" argument shows that argument boundaries are kept: an empty or
        // multi-line argument is neither dropped nor split.
        auto r = proc::Run(echo, {c.arg, "next"});
        EXPECT_EQ(r.outcome, Outcome::Exited) << c.what;
        EXPECT_EQ(r.output, "[" + c.arg + "]\n[next]\n") << c.what;
    }
    // No case may have run its embedded touch command.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, StdoutAndStderrAreReadApartAndExitCodeIsKept) {
    auto r = proc::Run(Script("both", "echo out; echo err >&2; echo out2; printf 'last  \\n\\n' >&2; exit 3\n"), {});
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\nout2\n");
    EXPECT_EQ(r.errorOutput, "err\nlast  \n\n");
    // LastLine drops the trailing spaces and blank lines, so "err\nlast  \n\n" gives "last".
    EXPECT_EQ(proc::LastLine(r.errorOutput), "last");
    EXPECT_EQ(proc::LastLine(""), "");
}

TEST_F(ProcessTest, FloodOnStandardErrorNeitherStallsTheChildNorGrowsWithoutBound) {
    // 1 MB on stderr before the answer: a child whose stderr is not drained
    // would block on a full pipe and never print it.
    auto r = proc::Run(Script("noisy", "head -c 1048576 /dev/zero | tr '\\0' 'w' >&2; echo answer\n"), {}, Limits{20000});
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.output, "answer\n");
    // Stderr is kept only up to kErrorOutputBytes even though much more was written.
    EXPECT_EQ(r.errorOutput.size(), proc::kErrorOutputBytes);
}

TEST_F(ProcessTest, StandardInputIsEmpty) {
    // cat gets end-of-file at once on an empty stdin, so "done" follows; a stdin left open would
    // keep cat waiting.
    auto r = proc::Run(Script("stdin", "cat; echo done\n"), {}, Limits{5000});
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.output, "done\n");
}

TEST_F(ProcessTest, MissingOrUnrunnableProgramIsNotStarted) {
    std::string notExec = dir_ + "/plain";
    std::ofstream(notExec) << "echo hi\n";
    // An absent file, a non-executable file, a directory and an empty path must each be reported
    // as not started, with a reason.
    for (const std::string& p : {dir_ + "/absent", notExec, dir_, std::string()}) {
        auto r = proc::Run(p, {"x"});
        EXPECT_EQ(r.outcome, Outcome::NotStarted) << p;
        EXPECT_FALSE(r.errorText.empty()) << p;
    }
}

TEST_F(ProcessTest, CrashIsReportedAsSignalWithOutputSoFar) {
    // $$ is the shell's own pid, so the script kills itself with SIGSEGV after some output.
    auto r = proc::Run(Script("crash", "echo partial; kill -SEGV $$\n"), {});
    EXPECT_EQ(r.outcome, Outcome::Signalled);
    EXPECT_EQ(r.output, "partial\n");
}

bool Alive(const std::string& pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    // A missing or unreadable pid file counts as not alive.
    if (pid <= 0) return false;
    // A killed process whose parent is gone may stay a zombie until reaped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state letter follows ") " after the command name; rfind is used because the name itself
    // may contain ')'. For "123 (sleep) S ..." the letter is 'S' and the process counts as alive.
    size_t close = line.rfind(')');
    // A zombie ('Z') counts as dead, since it no longer runs.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(ProcessTest, HangingChildAndWhatItStartedAreKilledAtTheBound) {
    // The child starts a grandchild that holds the output open, then waits.
    const std::string pidFile = dir_ + "/grandchild.pid";
    // The backgrounded sleep inherits stdout and keeps it open, so waiting for end of output alone
    // would last 60 seconds.
    std::string hang = Script("hang", "echo started; sleep 60 & echo $! > " + pidFile + "; wait\n");
    auto start = std::chrono::steady_clock::now();
    auto r = proc::Run(hang, {}, Limits{400});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    EXPECT_EQ(r.output, "started\n");
    // Far below the grandchild's 60-second sleep, so the bound really cut it short.
    EXPECT_LT(took, std::chrono::seconds(10));
    // Gives the kill time to take effect before /proc is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Alive(pidFile));
}

TEST_F(ProcessTest, GrandchildThatLeftTheGroupWithSetsidIsKilledToo) {
    // One grandchild leaves with setsid and keeps the output; another leaves
    // with setsid and lets go of it (found as a descendant).
    const std::string holder = dir_ + "/holder.pid";
    const std::string quiet = dir_ + "/quiet.pid";
    // setsid moves each grandchild into a new session and process group, so killing the child's
    // group does not reach them; Run must still kill both.
    std::string hang = Script("escape", "setsid sh -c 'echo $$ > " + holder + "; exec sleep 60' &\n"
                                        "setsid sh -c 'echo $$ > " + quiet + "; exec sleep 60 >/dev/null 2>&1' &\n"
                                        "sleep 0.3; echo started; wait\n");
    auto r = proc::Run(hang, {}, Limits{1500});
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Both pid files must exist, so both grandchildren were started before the bound.
    ASSERT_TRUE(fs::exists(holder) && fs::exists(quiet));
    EXPECT_FALSE(Alive(holder));
    EXPECT_FALSE(Alive(quiet));
}

TEST_F(ProcessTest, ChildThatClosesOutputButKeepsRunningIsBounded) {
    // Output ends at once but the process keeps running, so end-of-output cannot be the only stop
    // condition.
    auto r = proc::Run(Script("quiet", "exec >/dev/null 2>&1; sleep 60\n"), {}, Limits{400});
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
}

TEST_F(ProcessTest, EndlessOutputIsCappedAndTheChildKilled) {
    Limits limits;
    // 1 << 20 is 1048576 bytes; output beyond this is cut off at exactly that size.
    limits.maxOutputBytes = 1 << 20;
    auto r = proc::Run(Script("flood", "yes 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'\n"), {}, limits);
    EXPECT_EQ(r.outcome, Outcome::OutputTooLarge);
    EXPECT_EQ(r.output.size(), limits.maxOutputBytes);
}

TEST_F(ProcessTest, StopRequestEndsTheChildEarly) {
    auto start = std::chrono::steady_clock::now();
    // The stop callback returns true after 200 ms, and Run must then end the 60-second sleep
    // early.
    auto r = proc::Run(Script("slow", "sleep 60\n"), {}, Limits{},
                 [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200); });
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
