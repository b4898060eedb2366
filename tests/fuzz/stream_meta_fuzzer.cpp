// Feeds arbitrary bytes to the stream metadata, header and tag-list parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/engine/stream_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const std::string_view view(text, size);
    // A value taken from the input is expected to be no longer than the input itself, so a longer
    // title aborts.
    const std::string title = tl::GetMetaValue(view, "StreamTitle");
    if (title.size() > size) std::abort();
    (void)tl::SplitStreamTitle(title);
    (void)tl::SplitStreamTitle(view);
    (void)tl::ListValue(text, size, "TITLE");
    (void)tl::HeaderValue(text, size, "icy-name");
    // The length of the string list measured from the raw bytes must also stay within the buffer's
    // size.
    if (tl::StringListLength(text, size) > size) std::abort();
    return 0;
}
