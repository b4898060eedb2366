// Feeds arbitrary bytes to the playlist readers: M3U and PLS files (in a
// private folder), the station-list import, and the two readers of
// downloaded playlist text.
#include "fuzz_common.h"
#include "playlist/playlist_files.h"
#include "radio/radio_dialog_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = tl::fuzz::Bytes(data, size);
    (void)tl::FirstStreamOfPlaylistText(bytes);
    (void)tl::ReadStationList(bytes);
    for (const char* name : {"list.m3u", "list.pls"})
        (void)tl::ReadFavoritesImport(tl::fuzz::WriteInput(name, bytes));
    // An entry naming a folder is scanned: keep entries inside the private
    // folder (no separators, no parent steps), so the scan stays small.
    if (bytes.find_first_of("/\\") == std::string_view::npos && bytes.find("..") == std::string_view::npos) {
        for (const char* name : {"files.m3u", "files.pls"})
            (void)tl::ReadPlaylistFile(tl::fuzz::WriteInput(name, bytes));
    }
    return 0;
}
