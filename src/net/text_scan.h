#pragma once
// Reading values out of JSON, XML and HTML as text, by plain substring
// scanning: there is no parser. Every search is exact and case-sensitive;
// the rules below are the contract the station directories, feeds and
// searches rely on, odd corners included. Text is UTF-8; positions are
// byte offsets. "Empty" means an empty string.
//
// Bounds: every scan is linear in its text and uses no recursion, so input
// size is bounded only by the caller's cap (the transfer cap, 32 MB) and
// nesting depth costs nothing but a counter. Callers bound the number of
// items they keep.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tl {

// The raw string after the first `"key":"` (no blank allowed around the
// colon). The value ends at the first quote not preceded by a backslash (a
// quote right at its start ends it at once), or at the end of the text.
// Escapes are not decoded.
std::string JsonStringValue(std::string_view text, std::string_view key);

// The integer after the first `"key":`, blanks skipped, converted like
// strtol (optional sign, stops at the first non-digit, 32-bit range); 0
// when the key is absent or no digits follow.
int JsonIntValue(std::string_view text, std::string_view key);

// After the first `"key":` and any spaces or tabs: a string value (raw, as
// JsonStringValue reads it) or a bare value up to the first ",", "}" or "]"
// (or the end), blanks not trimmed. Empty when absent or at the end.
std::string JsonScalarValue(std::string_view text, std::string_view key);

// After the quoted key, the next ":" and then the next quote (so for a
// value that is not a string, the next string of the text): the string up
// to a quote not preceded by a backslash or the end. Then, left to right,
// backslash-n becomes a space and backslash-quote a quote; other escapes
// stay.
std::string JsonLooseString(std::string_view text, std::string_view key);

// JsonLooseString of the first key whose value is non-empty.
std::string JsonFirstString(std::string_view text, const std::vector<std::string_view>& keys);

// The top-level objects of the text, "{" to its matching "}", in order.
// Braces inside strings do not count (a quote toggles "in string" unless a
// backslash precedes it). An unbalanced object ends the sequence. The views
// point into `text`.
std::vector<std::string_view> JsonObjects(std::string_view text);
// A temporary string would leave the views dangling.
template <class T>
    requires(std::is_same_v<T, std::string>)
void JsonObjects(T&& text) = delete;

// The array that opens at the first "[" at or after `position`, to its
// matching "]" (same string rule) or to the end of the text when
// unbalanced; empty when there is no "[".
std::string_view JsonArrayAt(std::string_view text, size_t position);
template <class T>
    requires(std::is_same_v<T, std::string>)
void JsonArrayAt(T&& text, size_t position) = delete;

// The content of the first element starting "<tag" (no delimiter check:
// "<title" also matches "<titles"), after the next ">" and up to
// "</tag>". A CDATA section in it is unwrapped (to its last "]]>"); then
// the entities amp, lt, gt, quot, apos, nbsp are decoded in that order,
// each pass resuming where it replaced (so "&amp;amp;" ends as "&"); then
// numeric references "&#N;" and "&#xH;" whose ";" lies at most 7 bytes
// after the "&" and whose value is 1..65535. Inner tags stay.
std::string XmlElementText(std::string_view text, std::string_view tag);

// The value of `name="..."`, else of `name='...'`; empty when absent or
// unclosed. A plain substring search: an attribute whose name ends with
// `name` also matches.
std::string XmlAttribute(std::string_view text, std::string_view name);

// As XmlAttribute, double quotes only.
std::string XmlAttributeDq(std::string_view text, std::string_view name);

// One line for a list entry: tags removed, the entities nbsp, amp, quot,
// apos, lt, gt decoded, leading blanks and line ends removed, and cut to
// 147 UTF-16 units plus "..." when longer than 150.
std::string StripTagsForList(std::string_view text);

// Lines for a read-only text box: "<br...>" a line end, "</p>" two,
// "</div>" one, other tags removed, entities decoded (also "&#39;"), runs
// of three or more line ends made two, and every line end "\r\n".
std::string HtmlToPlainText(std::string_view text);

// Replaces every `from` by `to`, each search resuming where the last
// replacement was made (so a replacement can complete a new match there).
void ReplaceAllResuming(std::string& text, std::string_view from, std::string_view to);

// The text of a raw JSON string value (as JsonStringValue returns it) with
// its escapes decoded: \" \\ \/ \b \f \n \r \t and \uXXXX (surrogate
// pairs joined; a lone surrogate or a bad \u gives U+FFFD). An unknown
// escape keeps its character. One pass, linear in the text.
std::string JsonDecodeString(std::string_view raw);

}  // namespace tl
