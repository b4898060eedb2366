#pragma once
// Private-profile INI files: the reading and writing rules of the classic
// GetPrivateProfileString/Int and WritePrivateProfileString/Section calls.
//
// - Section and key names compare without regard to ASCII case.
// - Blanks around names and values are trimmed; one pair of surrounding
//   quotes (" or ') is removed from a value.
// - A value is cut to the caller's limit (counted in characters, never in
//   the middle of a UTF-8 sequence). A missing key gives the default.
// - The first section and the first key of a given name win on reads; writes
//   change that first occurrence and keep every other line as it was.
// - New keys go at the end of their section; a new section at the end of the
//   file. A null value deletes a key, a null key deletes a whole section.
// - Files are UTF-8 without a byte-order mark (one found on reading is skipped).
// - Every save replaces the file atomically (temporary file, fsync, rename):
//   a reader sees either the old file or the new one, never a mix. A file
//   that is a symbolic link is written through to its target.
//
// Names must not contain line breaks, a section name no ']' and a key no '=';
// writes with such names fail. Line breaks inside a value are written as
// blanks, so a value can never add a line of its own to the file.
//
// Not thread-safe per object; the free functions may be called from any
// thread but the file itself is not locked between processes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::ini {

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The integer rule of GetPrivateProfileInt: leading blanks, an optional sign,
// then decimal digits up to the first other character, wrapped to 32 bits
// ("-1" is -1, "4294967295" is -1 too, "12abc" is 12, "abc" is 0).
std::int32_t ParseProfileInt(std::string_view text);

// A whole INI file in memory. Load, change any number of keys, Save once.
class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Bounds: a file larger than kMaxFileBytes is not read, and only its
    // first kMaxLines lines are taken (a settings file has a few hundred, a
    // PLS playlist a few thousand); sections do not nest. Parsing is linear
    // in the text, and lookups go through an index.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    static constexpr std::size_t kMaxLines = 1000000;

    // Reads the file; a missing file gives an empty document (true). False
    // when the file exists but cannot be read or is larger than
    // kMaxFileBytes (the document is then empty).
    bool Load(const std::string& path);
    // Parses text as the content of a file (its first kMaxLines lines).
    void Parse(std::string_view text);
    // The file's text as it would be saved.
    std::string Text() const;
    // Writes the text to path atomically; a new file is readable by its
    // owner only (0600), an existing one keeps its mode. False when the file
    // could not be written; the old file is then untouched.
    [[nodiscard]] bool Save(const std::string& path) const;

    // The value, or nullopt when the section or key does not exist.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // GetPrivateProfileString: the value cut to maxChars characters, or the
    // default (also cut) when missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view def = {}, std::size_t maxChars = kNoLimit) const;
    // GetPrivateProfileInt: default when the key is missing or empty.
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;

    // WritePrivateProfileString. key nullopt: delete the section. value
    // nullopt: delete the key. False for invalid names.
    bool WriteString(std::string_view section, std::optional<std::string_view> key,
                     std::optional<std::string_view> value);
    // WritePrivateProfileSection: replaces every line of the section with the
    // given "key=value" lines (an empty list leaves an empty section); nullopt
    // deletes the section.
    bool WriteSection(std::string_view section,
                      const std::optional<std::vector<std::string>>& lines);

    bool HasSection(std::string_view section) const;
    // Names of all sections in file order.
    std::vector<std::string> SectionNames() const;
    // The (key, value) pairs of a section in file order (values trimmed and
    // unquoted); empty when the section is missing.
    std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-call forms on a file path (each call reads the file; each write is one
// atomic save). For many keys use a Document and save once.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t maxChars,
                                    const std::string& path);
std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                  std::int32_t def, const std::string& path);
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, const std::string& path);
bool WritePrivateProfileSection(std::string_view section,
                                const std::optional<std::vector<std::string>>& lines,
                                const std::string& path);

// Replaces path with content atomically: a temporary file in the same folder,
// written, flushed to disk and renamed over path. When path is a symbolic
// link, the file it points to is replaced (the temporary goes to that
// file's folder) and the link stays. An existing file keeps its permission
// bits; a new one gets mode. Temporaries of the same file left behind by a
// save that was killed are removed first. False on any failure; the old
// file is then untouched and no temporary is left behind.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view content,
                                       unsigned mode = 0644);

}  // namespace tl::ini
