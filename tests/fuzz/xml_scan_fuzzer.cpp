// Feeds arbitrary bytes to the XML/HTML text scanners and the web text
// decoders under them.
#include "fuzz_common.h"
#include "net/text_scan.h"
#include "net/web_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = tl::fuzz::Bytes(data, size);
    const std::string text = tl::DecodeWebText(bytes);
    if (!tl::IsValidUtf8(text)) __builtin_trap();
    if (!tl::IsValidUtf8(tl::Utf8Lossy(bytes))) __builtin_trap();
    for (std::string_view tag : {"title", "t", "description"}) (void)tl::XmlElementText(text, tag);
    (void)tl::XmlAttribute(text, "url");
    (void)tl::XmlAttributeDq(text, "text");
    (void)tl::StripTagsForList(text);
    (void)tl::HtmlToPlainText(text);
    std::string s = text;
    tl::ReplaceAllResuming(s, "&amp;", "&");
    return 0;
}
