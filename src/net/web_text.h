#pragma once
// Text of web bodies: bytes received from servers become UTF-8 text that
// is safe for the toolkit, speech and the database. Every function is one
// linear pass; the output is at most three times the input.

#include <string>
#include <string_view>

namespace tl {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// UTF-8 with every invalid sequence replaced by U+FFFD (one per bad byte
// run, as a decoder that resynchronises on the next lead byte).
std::string Utf8Lossy(std::string_view bytes);

// Windows-1252 to UTF-8; the five bytes the code page leaves undefined
// become U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);

// A body as text: valid UTF-8 as it is; UTF-8 (at least one multi-byte
// sequence) whose only fault is a sequence cut off at the very end (a
// capped or broken transfer) with U+FFFD in place of that tail; anything
// else as Windows-1252.
std::string DecodeWebText(std::string_view bytes);

// Appends code point `cp` as UTF-8 (surrogates and values out of range as
// U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Decodes the code point at `pos` of valid-or-not UTF-8 and advances `pos`;
// an invalid byte gives U+FFFD and advances by one.
char32_t NextCodePoint(std::string_view text, size_t& pos);

}  // namespace tl
