// Feeds arbitrary bytes to the reader of yt-dlp's output lines and to the
// classification of pasted addresses.
#include "fuzz_common.h"
#include "youtube/youtube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(tl::fuzz::Bytes(data, size));
    for (const auto& r : tl::youtube::ParseYtDlpLines(text)) (void)tl::youtube::ResultLine(r);
    tl::youtube::YouTubeUrlInfo info;
    (void)tl::youtube::ClassifyYouTubeUrl(text, info);
    (void)tl::youtube::LooksLikeYouTubeUrl(text);
    return 0;
}
