// Feeds arbitrary bytes to the iHeartRadio answer scans: search and a
// station's streams.
#include "fuzz_common.h"
#include "radio/station_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = tl::fuzz::Bytes(data, size);
    for (const tl::StationResult& r : tl::ParseIHeartSearch(body)) (void)tl::FormatStationLine(r);
    (void)tl::ParseIHeartStreams(body);
    return 0;
}
