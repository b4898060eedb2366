#pragma once
// Decoding of playlist lines: strict UTF-8, with Windows-1252 (the legacy
// code page of playlists written on Windows) as the fallback. The rules are
// the program's one rule for outside text (text/outside_text.h).

#include <optional>
#include <string>
#include <string_view>

#include "text/outside_text.h"

namespace tl::playlist_detail {

using text::IsValidUtf8;
using text::Windows1252ToUtf8;

// UTF-8 when valid, else Windows-1252, else nothing.
inline std::optional<std::string> DecodePlaylistLine(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

}  // namespace tl::playlist_detail
