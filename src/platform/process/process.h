#pragma once
// Running an outside program and collecting what it prints. The program is
// started directly with an argument vector (never through a shell), so no
// character of an argument can become a second command or be re-split.
// Standard input is /dev/null; standard output (the answer) and standard
// error (warnings and error texts) are read apart, both drained so neither
// can stall the child. The child runs in its own process group; when it is
// ended, the whole group is ended, and so is every process descended from
// it or still holding its output, even one that left the group with setsid.
// Limit: a descendant that left the group, lost its parent (so it no longer
// shows as a descendant) and closed the output it inherited cannot be told
// from any other process of the user and survives.
//
// Threads: Run blocks until the child exits and its output is closed, the
// time bound passes, the output cap is reached or shouldStop says stop.
// Call it on a worker thread, never on the GUI thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tl::process {

inline constexpr size_t kErrorOutputBytes = 64 * 1024;

struct Limits {
    int timeoutMs = 30000;                    // then the child is killed and reaped
    size_t maxOutputBytes = 16 * 1024 * 1024; // reaching it kills the child; output keeps this much
};

enum class Outcome {
    Exited,         // ended by itself (exitCode holds its status)
    Signalled,      // ended by a signal it did not ask for from us
    TimedOut,       // killed at the time bound
    OutputTooLarge, // killed when the cap was reached
    Stopped,        // killed because shouldStop said so
    NotStarted,     // could not be started (errorText says why)
};

struct Result {
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;       // for Exited
    std::string output;      // standard output
    std::string errorOutput; // standard error; when longer than the cap, its last part
    std::string errorText;   // for NotStarted: the system's reason
};

// Runs `program` (a path; PATH is not searched) with `arguments` (argv[1..]).
// The child sees the caller's environment and working directory.
// `shouldStop` is polled about ten times a second when given.
// maxOutputBytes bounds standard output; standard error keeps its last
// kErrorOutputBytes.
Result Run(const std::string& program, const std::vector<std::string>& arguments, const Limits& limits = {},
           const std::function<bool()>& shouldStop = {});

// The last non-blank line of a program's standard error, blanks trimmed.
std::string LastLine(const std::string& errorOutput);

// Starts `program` with `arguments` in a session of its own, detached from
// this process: standard input, output and error are /dev/null and the
// caller does not wait for it, so it outlives the caller. Returns an empty
// text when started, else the system's reason. Any thread.
std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tl::process
