// This build's version and source revision. The revision comes from a
// header the build writes (build_commit.cmake), included only here so a new
// revision recompiles this one file.
#include "update/release_feed.h"

#include "update_build_commit.h"

#ifndef TL_BUILD_VERSION
#define TL_BUILD_VERSION "0.6.6"
#endif

namespace tl::update {

const std::string& BuildVersion() {
    static const std::string version = TL_BUILD_VERSION;
    return version;
}

const std::string& BuildCommit() {
    static const std::string commit = std::string(TL_BUILD_COMMIT).substr(0, 7);
    return commit;
}

}  // namespace tl::update
