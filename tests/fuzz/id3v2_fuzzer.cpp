// Feeds arbitrary bytes to the ID3v2 and ID3v1 readers.
#include <cstddef>
#include <cstdint>

#include "audio/engine/id3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tl::id3;
    // Each id is searched for in the same raw bytes, and every result is dropped, so only crashes
    // or sanitizer reports count.
    for (const char* id : {"TIT2", "TPE1", "COMM", "TCON", "TRCK"}) (void)FindFrameText(data, size, id);
    // Each frame's body and size are decoded both as plain text and as a comment; the callback
    // returns true for every frame.
    ForEachTagFrame(data, size, [](const Frame& frame) {
        (void)DecodeText(frame.body, frame.size);
        (void)DecodeComment(frame.body, frame.size);
        return true;
    });
    (void)DecodeText(data, size);
    (void)DecodeComment(data, size);
    (void)TagSize(data, size);
    // Genre lookups run only when an ID3v1 tag is read, using the genre value taken from those
    // bytes.
    if (auto tag = ParseId3v1(data, size)) {
        (void)GenreName(tag->genre);
        (void)GenreWindowText(tag->genre);
    }
    return 0;
}
