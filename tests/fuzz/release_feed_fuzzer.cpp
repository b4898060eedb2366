// Feeds arbitrary bytes to the release feed evaluation.
#include "fuzz_common.h"
#include "update/release_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view feed = tl::fuzz::Bytes(data, size);
    // The feed is judged against a fixed current version and commit id; any result that offers an
    // update without a zip link traps.
    const tl::update::UpdateCheckResult r = tl::update::EvaluateReleaseFeed(feed, "0.6.6", "abcdef0");
    if (r.updateAvailable && r.zipUrl.empty()) __builtin_trap();
    (void)tl::update::Sha256FromDigest(feed);
    return 0;
}
