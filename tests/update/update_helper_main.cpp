// The installed program as the update script sees it: the helper modes of
// the real program, and when started without them (the restart), a file
// "restarted" beside itself holding its arguments.
#include <fstream>
#include <string>

#include "platform/paths/paths.h"
#include "update/update_archive.h"

int main(int argc, char** argv) {
    const int rc = tl::update::UpdateHelperMain(argc, argv);
    if (rc >= 0) return rc;
    std::ofstream mark(tl::paths::Join(tl::paths::ExecutableDir(), "restarted"));
    for (int i = 1; i < argc; ++i) mark << argv[i] << "\n";
    return 0;
}
