// Feeds arbitrary bytes as an update archive (tar, zip, compressed) to the
// checks of its listing: names, links and entry types.
#include "fuzz_common.h"
#include "update/update_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)tl::update::CheckUpdateArchiveListing(tl::fuzz::Bytes(data, size));
    return 0;
}
