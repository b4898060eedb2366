/*
 * Each input is encoded in three styles. Form and query styles write a space as '+', and strict
 * style writes %20. A character outside the BMP keeps its four UTF-8 bytes in query and strict
 * styles but becomes two replacement characters in form style. Unreserved characters pass through
 * unchanged.
 */
#include "net/url_encode.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

struct EncodeCase {
    const char* text;
    const char* form;
    const char* query;
    const char* strict;
};

const EncodeCase kEncodes[] = {
    {"rock & roll", "rock+%26+roll", "rock+%26+roll", "rock%20%26%20roll"},
    {"\xC3\xA9", "%C3%A9", "%C3%A9", "%C3%A9"},
    {"A-z_0.9~", "A-z_0.9~", "A-z_0.9~", "A-z_0.9~"},
    {"a/b?c=d+e\n", "a%2Fb%3Fc%3Dd%2Be%0A", "a%2Fb%3Fc%3Dd%2Be%0A", "a%2Fb%3Fc%3Dd%2Be%0A"},
    // U+1F3B5: four UTF-8 bytes, or two lone surrogates in form style.
    {"\xF0\x9F\x8E\xB5", "%EF%BF%BD%EF%BF%BD", "%F0%9F%8E%B5", "%F0%9F%8E%B5"},
    {"", "", "", ""},
};

TEST(UrlEncode, FormQueryAndStrictStyles) {
    for (const EncodeCase& c : kEncodes) {
        EXPECT_EQ(UrlEncodeForm(c.text), c.form) << c.text;
        EXPECT_EQ(UrlEncodeQuery(c.text), c.query) << c.text;
        EXPECT_EQ(UrlEncodeStrict(c.text), c.strict) << c.text;
    }
}

}  // namespace
}  // namespace tl
