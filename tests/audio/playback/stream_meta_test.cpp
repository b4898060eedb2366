/*
 * Table-driven checks for the stream metadata parsers. GetMetaValue pulls one quoted value out of
 * an ICY metadata string, and SplitStreamTitle splits a title into artist and title. ListValue,
 * HeaderValue and StringListLength walk buffers of NUL-separated strings that end at an empty
 * string or at the buffer's end. Each test feeds one function and compares its results, so the
 * tests share no state.
 */
#include "audio/engine/stream_meta.h"

#include <gtest/gtest.h>

namespace tl::test {
namespace {

using namespace std::string_literals;

TEST(GetMetaValue, ReadsQuotedValues) {
    struct Case {
        const char* metadata;
        const char* expected;
    };
    // An opening quote with a closing quote still yields the value even without a trailing
    // semicolon. An opening quote with nothing to close it yields empty text. Double quotes work
    // like single ones.
    const Case cases[] = {
        {"StreamTitle='Band - Song';StreamUrl='';", "Band - Song"},
        {"StreamTitle='A';B';", "A"},  // the first "';" ends the value
        {"StreamTitle='Rock 'n' Roll';", "Rock 'n' Roll"},
        {"StreamTitle='No terminator'", "No terminator"},
        {"StreamTitle='No terminator", ""},
        {"StreamTitle='", ""},
        {"StreamTitle=''", ""},
        {"StreamTitle=\"Double\";", "Double"},
        {"StreamTitle=\"Open", ""},
        {"StreamUrl='x';", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        EXPECT_EQ(GetMetaValue(c.metadata, "StreamTitle"), c.expected);
    }
}

TEST(SplitStreamTitle, FindsArtistAndTitle) {
    struct Case {
        const char* text;
        const char* artist;
        const char* title;
    };
    // Only the first " - " splits the text, so "A - B - C" keeps "B - C" as the title. Quoted
    // text= and artist= pairs take over the title and artist, and an unclosed quote runs to the
    // end of the text.
    const Case cases[] = {
        {"Band - Song", "Band", "Song"},
        {"Just a song", "", "Just a song"},
        {"A - B - C", "A", "B - C"},
        {"Band - text=\"Song\" song_spot=\"M\" length=\"00:03:00\"", "Band", "Song"},
        {"title=\"Song\" artist=\"Band\"", "Band", "Song"},
        {"title=\"Song\"", "", "Song"},
        {"Band - text=\"Unclosed", "Band", "Unclosed"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ArtistTitle parts = SplitStreamTitle(c.text);
        EXPECT_EQ(parts.artist, c.artist);
        EXPECT_EQ(parts.title, c.title);
    }
}

TEST(ListValue, MatchesKeyIgnoringCaseAndStopsAtEmptyString) {
    // The s suffix keeps the embedded NULs in the std::string. The empty string after TITLEX ends
    // the list, so GENRE is never reached.
    const std::string list = "ARTIST=Band\0title=Song\0TITLEX=No\0\0GENRE=After end\0"s;
    // Keys match without regard to case, and "TITLE" does not match the longer key TITLEX by
    // prefix.
    EXPECT_EQ(ListValue(list.data(), list.size(), "TITLE"), "Song");
    EXPECT_EQ(ListValue(list.data(), list.size(), "ARTIST"), "Band");
    EXPECT_EQ(ListValue(list.data(), list.size(), "GENRE"), "");
    EXPECT_EQ(ListValue(list.data(), list.size(), "TITLEX"), "No");
    // An unterminated list stops at the buffer's end.
    const std::string cut = "ALBUM=Disc"s;
    EXPECT_EQ(ListValue(cut.data(), cut.size(), "ALBUM"), "Disc");
    // A null buffer with zero length gives empty text.
    EXPECT_EQ(ListValue(nullptr, 0, "ALBUM"), "");
}

TEST(HeaderValue, ReadsNamedHeader) {
    const std::string block = "ICY 200 OK\0icy-name:  My Station\r\n\0ICY-BR:128\0icy-genre:Jazz\0\0"s;
    // The header name matches without regard to case, and the value loses its leading spaces and
    // trailing CR LF.
    EXPECT_EQ(HeaderValue(block.data(), block.size(), "icy-name"), "My Station");
    EXPECT_EQ(HeaderValue(block.data(), block.size(), "icy-br"), "128");
    EXPECT_EQ(HeaderValue(block.data(), block.size(), "icy-url"), "");
    const std::string repeated = "icy-name:First\0icy-name:Second\0\0"s;
    // When a header repeats, the last one wins.
    EXPECT_EQ(HeaderValue(repeated.data(), repeated.size(), "icy-name"), "Second");
    const std::string unterminated = "icy-name:Cut"s;
    EXPECT_EQ(HeaderValue(unterminated.data(), unterminated.size(), "icy-name"), "Cut");
}

TEST(StringListLength, CountsUpToTheEmptyString) {
    const std::string list = "a=1\0b=2\0\0junk"s;
    // 9 is "a=1" plus its NUL (4), "b=2" plus its NUL (4), and the NUL of the empty string (1);
    // the trailing junk is not counted.
    EXPECT_EQ(StringListLength(list.data(), list.size()), 9u);
    const std::string open = "a=1\0b"s;
    // With no empty string, the whole buffer counts.
    EXPECT_EQ(StringListLength(open.data(), open.size()), open.size());
}

}  // namespace
}  // namespace tl::test
