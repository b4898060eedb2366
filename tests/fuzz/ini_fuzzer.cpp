// Feeds arbitrary bytes to the INI reader, then reads, changes and writes
// the document back as the settings code does.
#include "fuzz_common.h"
#include "platform/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tl::fuzz::Bytes(data, size);
    tl::ini::Document doc;
    doc.Parse(text);
    for (const std::string& section : doc.SectionNames()) {
        for (const auto& [key, value] : doc.ReadSection(section)) {
            (void)doc.GetString(section, key, {}, 511);
            (void)doc.GetInt(section, key, -1);
        }
    }
    (void)doc.WriteString("Playback", "Volume", "50");
    (void)doc.WriteString("RecentFiles", std::nullopt, std::nullopt);
    // What is written reads back the same.
    const std::string saved = doc.Text();
    tl::ini::Document again;
    again.Parse(saved);
    if (again.GetString("Playback", "Volume") != "50") __builtin_trap();
    (void)tl::ini::ParseProfileInt(text);
    return 0;
}
