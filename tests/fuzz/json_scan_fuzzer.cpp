// Feeds arbitrary bytes to the JSON text scanners, with the keys the
// directories use and the odd ones (empty, a quote).
#include "fuzz_common.h"
#include "net/text_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tl::fuzz::Bytes(data, size);
    for (std::string_view key : {"name", "url", "id", "", "\""}) {
        (void)tl::JsonStringValue(text, key);
        (void)tl::JsonIntValue(text, key);
        (void)tl::JsonScalarValue(text, key);
        (void)tl::JsonLooseString(text, key);
    }
    (void)tl::JsonFirstString(text, {"title", "fulltitle"});
    for (std::string_view object : tl::JsonObjects(text)) {
        if (object.empty() || object.front() != '{' || object.back() != '}') __builtin_trap();
        (void)tl::JsonStringValue(object, "name");
    }
    for (size_t at : {size_t(0), size / 2}) (void)tl::JsonArrayAt(text, at);
    return 0;
}
