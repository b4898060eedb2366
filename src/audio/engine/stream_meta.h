#pragma once
// Parsers for network stream metadata, header blocks and key=value tag
// lists. Pure functions over text; no audio layer needed.

#include <cstddef>
#include <string>
#include <string_view>

namespace tl {

struct ArtistTitle {
    std::string artist;
    std::string title;
};

// The value of `key` in stream metadata: key='value'; (or key="value").
// Empty when the key is absent or the value has no terminator.
std::string GetMetaValue(std::string_view metadata, std::string_view key);

// Splits a stream title into artist and title: "artist - text="song" ...",
// title="..." / artist="..." attributes, "artist - title", or the whole text
// as the title.
ArtistTitle SplitStreamTitle(std::string_view text);

// Value of the first entry "key=value" of a key=value list whose key equals
// `key` ignoring case. `data` holds NUL-terminated strings ended by an empty
// string or by `size`. Empty when absent.
std::string ListValue(const char* data, size_t size, std::string_view key);

// Value of header `name` (ignoring case) in a block of NUL-terminated header
// lines "Name: value" ended by an empty string or by `size`: leading spaces
// skipped, cut at CR or LF. Empty when absent.
std::string HeaderValue(const char* data, size_t size, std::string_view name);

// Length of a list of NUL-terminated strings ending with an empty string,
// counting the final NUL; stops at `limit` bytes.
size_t StringListLength(const char* data, size_t limit);

}  // namespace tl
