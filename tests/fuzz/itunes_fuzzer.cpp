// Feeds arbitrary bytes to the iTunes search answer scan.
#include "fuzz_common.h"
#include "podcasts/itunes_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const tl::ItunesPodcast& p : tl::ParseItunesResults(tl::fuzz::Bytes(data, size)))
        if (p.name.empty() || p.feedUrl.empty()) __builtin_trap();
    return 0;
}
