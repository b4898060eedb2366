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

}  // namespace tl
