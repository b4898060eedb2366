// Feeds arbitrary bytes to the OPML import, as a file.
#include "fuzz_common.h"
#include "podcasts/opml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tl::fuzz::WriteInput("import.opml", tl::fuzz::Bytes(data, size));
    for (const tl::OpmlFeed& feed : tl::ReadOpmlFile(path)) (void)feed;
    return 0;
}
