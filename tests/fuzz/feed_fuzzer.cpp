// Feeds arbitrary bytes to the RSS/Atom feed scan.
#include "fuzz_common.h"
#include "podcasts/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = tl::fuzz::Bytes(data, size);
    std::string title;
    std::vector<tl::PodcastEpisode> episodes;
    const int tags = tl::ParseFeed(body, title, episodes);
    // Traps if the returned tag count is negative or is smaller than the number of episodes
    // collected; the negative test runs first, before the size_t cast.
    if (tags < 0 || episodes.size() > size_t(tags)) __builtin_trap();
    (void)tl::EnclosureUrl(body);
    return 0;
}
