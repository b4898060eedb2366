// A second start of the program, without a window: applies the
// single-instance rule to its arguments. Exit code: the start's own when it
// handed its files over (or had nothing to do), 3 when it would go on as a
// normal instance; it then prints the files it would open, one a line.
#include <cstdio>

#include "app/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tl::StartDecision d = tl::ApplySingleInstance(args);
    if (d.exitNow) return d.exitCode;
    for (const std::string& f : d.files) std::printf("%s\n", f.c_str());
    return 3;
}
