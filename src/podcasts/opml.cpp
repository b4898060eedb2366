/*
 * Reads and writes OPML subscription lists. Reading loads the whole file (bounded by
 * kMaxOpmlBytes), decodes it to text, then scans each "<outline" start tag in turn for a feed URL
 * and title, decoding entities in both. Writing builds the whole document in memory with escaped
 * attributes and hands it to a replace-by-rename write. Escape and DecodeEntities mirror each
 * other, so an exported list reads back the same.
 */
#include "platform/paths/paths.h"
#include "podcasts/opml.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "net/text_scan.h"
#include "net/web_text.h"

namespace tl {

namespace {

constexpr size_t npos = std::string::npos;

std::string DecodeEntities(const std::string& value) {
    // Values without '&' are returned as they are. Others are wrapped in a throwaway element, so
    // that XmlElementText's entity decoding applies to a lone attribute value.
    if (value.find('&') == npos) return value;
    return XmlElementText("<v>" + value + "</v>", "v");
}

// `apostrophe`: the name escapes it, the URL keeps it as written.
std::string Escape(const std::string& text, bool apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += apostrophe ? "&apos;" : "'"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::vector<OpmlFeed> ReadOpmlFile(const std::string& path) {
    // Opening at the end (ate) lets tellg give the size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    // The size < 1 check also covers tellg returning -1 on failure.
    if (size < 1 || size > kMaxOpmlBytes) return {};
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return {};
    const std::string text = DecodeWebText(bytes);

    std::vector<OpmlFeed> feeds;
    size_t pos = 0;
    for (;;) {
        const size_t start = text.find("<outline", pos);
        if (start == npos) break;
        const size_t end = text.find('>', start);
        if (end == npos) break;
        const std::string_view element(text.data() + start, end - start + 1);
        // The next search starts at this tag's '>'. Nested outlines are simply the next matches,
        // so nesting is never tracked.
        pos = end;
        std::string url = XmlAttribute(element, "xmlUrl");
        // The all-lowercase attribute name is tried as a second spelling.
        if (url.empty()) url = XmlAttribute(element, "xmlurl");
        if (url.empty()) continue;
        std::string title = XmlAttribute(element, "text");
        // When "text" is missing or empty, "title" is used, and the title may still end up empty.
        if (title.empty()) title = XmlAttribute(element, "title");
        feeds.push_back({DecodeEntities(title), DecodeEntities(url)});
    }
    return feeds;
}

bool WriteOpmlFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& subscriptions) {
    std::string doc = "\xEF\xBB\xBF";
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc += "<opml version=\"2.0\">\n";
    doc += "  <head>\n";
    doc += "    <title>Tunelark Podcast Subscriptions</title>\n";
    doc += "  </head>\n";
    doc += "  <body>\n";
    // Each pair becomes one self-closing outline in the given order. The name escapes apostrophes,
    // and the URL keeps them as written.
    for (const auto& [name, url] : subscriptions)
        doc += "    <outline type=\"rss\" text=\"" + Escape(name, true) + "\" xmlUrl=\"" + Escape(url, false) + "\"/>\n";
    doc += "  </body>\n";
    doc += "</opml>\n";

    return paths::WriteFileReplacing(path, doc, ".tmp");
}

}  // namespace tl
