// Feeds arbitrary bytes to the TuneIn OPML search answer scan and to the
// station-list reader its stream links answer with.
#include "fuzz_common.h"
#include "playlist/playlist_files.h"
#include "radio/station_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = tl::fuzz::Bytes(data, size);
    for (const tl::StationResult& r : tl::ParseTuneInSearch(body)) (void)tl::FormatStationLine(r);
    (void)tl::ReadStationList(body);
    return 0;
}
