// Feeds arbitrary bytes to the Radio Browser answer scans: station search
// and country list.
#include "fuzz_common.h"
#include "radio/country_list.h"
#include "radio/station_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = tl::fuzz::Bytes(data, size);
    for (const tl::StationResult& r : tl::ParseRadioBrowserStations(body)) (void)tl::FormatStationLine(r);
    if (tl::ParseCountryList(body).size() > tl::kMaxCountries) __builtin_trap();
    return 0;
}
