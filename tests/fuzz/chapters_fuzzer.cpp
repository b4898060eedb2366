// Feeds arbitrary bytes to the chapter readers: as an ID3v2 block and as a
// list of CHAPTERnnn comments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/engine/chapters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const tl::Chapter& c : tl::ParseId3Chapters(data, size)) {
        if (c.title.empty() || !std::isfinite(c.start)) std::abort();
    }
    const auto* text = reinterpret_cast<const char*>(data);
    for (const tl::Chapter& c : tl::ParseCommentChapters(text, size)) {
        if (c.title.empty() || std::isnan(c.start)) std::abort();
    }
    if (!std::isfinite(tl::ParseChapterTime(std::string_view(text, size)))) std::abort();
    return 0;
}
