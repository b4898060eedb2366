#pragma once
// Text that comes from outside the program: stream titles, HTTP and ICY
// header values, tags, playlist lines and file names may be in any
// encoding. These helpers turn such bytes into valid UTF-8 for the toolkit,
// the speech server and the database. No toolkit; any thread.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tl::text {

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of bytes (1 to 4),
// 0 when it does not start with one.
std::size_t SequenceLength(std::string_view bytes);

// Windows-1252 to UTF-8; nothing when a byte is one of the five the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<std::string> Windows1252ToUtf8(std::string_view bytes);

// Stream titles, header values and tag text: the bytes themselves when
// they are valid UTF-8, else read as Windows-1252 (an undefined byte
// becomes U+FFFD).
std::string DecodeOutsideText(std::string_view bytes);

// How bytes that should be UTF-8 but may not be (file names) are shown:
// every valid UTF-8 sequence stays, every other byte is shown as its
// Windows-1252 character, or as "\xNN" for the five undefined ones. Nothing
// is dropped, so two names that differ still read differently; the file
// itself is always opened by its original bytes.
std::string DisplayForm(std::string_view bytes);

// One line of valid UTF-8 from any bytes (DisplayForm first): control
// characters (C0, DEL, C1) become blanks, runs of blanks collapse into one,
// blanks at both ends go, and the text is cut to at most maxChars
// characters (never inside a UTF-8 sequence).
std::string OneLine(std::string_view bytes, std::size_t maxChars = kNoLimit);

// The first maxChars characters of valid UTF-8 text.
std::string CutChars(std::string_view utf8, std::size_t maxChars);

}  // namespace tl::text
