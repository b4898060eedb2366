// Feeds arbitrary bytes to the video site's Data API search answer scan.
#include "fuzz_common.h"
#include "youtube/youtube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<tl::youtube::YouTubeResult> results;
    std::string next;
    (void)tl::youtube::ParseApiSearchAnswer(tl::fuzz::Bytes(data, size), results, next);
    for (const auto& r : results) (void)tl::youtube::ResultLine(r);
    return 0;
}
