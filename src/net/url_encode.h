#pragma once
// Percent-encoding of query values. Input and output are UTF-8 text.

#include <string>
#include <string_view>

namespace tl {

// Form style, one UTF-16 unit at a time: letters, digits and "-._~" stay,
// a space becomes "+", every other unit is encoded alone as UTF-8 bytes
// "%XX" (upper-case hex). A character outside the Basic Multilingual Plane
// is two units, each a lone surrogate, so it gives two encoded U+FFFD.
std::string UrlEncodeForm(std::string_view text);

// Query style over the UTF-8 bytes: letters, digits and "-._~" stay, a
// space becomes "+", every other byte "%XX".
std::string UrlEncodeQuery(std::string_view text);

// Strict: as UrlEncodeQuery, but a space is "%20".
std::string UrlEncodeStrict(std::string_view text);

// An absolute http or https URL (scheme in any case) with a host and no
// blanks or control characters: "http:/etc/passwd", "http:///x",
// "file:///x", "javascript:..." and bare paths are not. For URLs that came
// from outside and are about to be opened or downloaded.
bool IsAbsoluteWebUrl(std::string_view url);

}  // namespace tl
