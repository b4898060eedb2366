#pragma once
// Decoding of playlist lines: strict UTF-8, with Windows-1252 (the legacy
// code page of playlists written on Windows) as the fallback.

#include <optional>
#include <string>
#include <string_view>

namespace tl::playlist_detail {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Windows-1252 to UTF-8; nothing when a byte is one of the five the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<std::string> Windows1252ToUtf8(std::string_view bytes);

// UTF-8 when valid, else Windows-1252, else nothing.
std::optional<std::string> DecodePlaylistLine(std::string_view bytes);

}  // namespace tl::playlist_detail
