/*
 * Reads podcast feeds by scanning their text. LoadFeed fetches the body and passes it to
 * ParseFeed. ParseFeed chooses RSS or Atom, reads the channel title, cuts out the items one after
 * another and hands each to ReadItem for its title, description, audio URL and date. Attribute
 * values are decoded by DecodeAttribute, which reuses XmlElementText's entity handling. LoadFeed
 * counts episodes with audio, fills the FetchReport with the first cause that applies, and keeps
 * the new title only on success; FormatFetchReport turns a report into the diagnostic text.
 */
#include "podcasts/feed.h"

#include <cinttypes>
#include <cstdio>

#include "net/background.h"
#include "net/text_scan.h"
#include "net/url_encode.h"
#include "platform/http/http_client.h"

namespace tl {

namespace {

constexpr size_t npos = std::string_view::npos;

// The five entities XML allows in an attribute value, and numeric
// references, as XmlElementText decodes them in element text.
std::string DecodeAttribute(std::string_view value) {
    // With no "&" there is nothing to decode.
    if (value.find('&') == npos) return std::string(value);
    // XmlElementText decodes exactly the entity forms of element text;
    // wrapping the value in a made-up element reuses it.
    std::string wrapped = "<v>";
    wrapped.append(value);
    wrapped += "</v>";
    // For example "a&amp;b" becomes "<v>a&amp;b</v>" and comes back as "a&b".
    return XmlElementText(wrapped, "v");
}

// Atom: <link rel="enclosure" href="..."/>.
std::string AtomEnclosureUrl(std::string_view entry) {
    // Each search resumes after the tag's ">", so the scan stays linear.
    for (size_t at = entry.find("<link"); at != npos;) {
        const size_t end = entry.find('>', at);
        // A "<link" with no closing ">" ends the search.
        if (end == npos) break;
        const std::string_view link = entry.substr(at, end - at + 1);
        at = entry.find("<link", end);
        // Attributes are read only from this one tag's text, so a rel or href of a neighbouring
        // tag is never taken.
        if (XmlAttribute(link, "rel") == "enclosure") return DecodeAttribute(XmlAttribute(link, "href"));
    }
    return {};
}

// Atom falls back from summary to content and from published to updated. RSS falls back from
// description to content:encoded to itunes:summary.
PodcastEpisode ReadItem(std::string_view item, bool atom) {
    PodcastEpisode e;
    e.title = XmlElementText(item, "title");
    if (atom) {
        e.description = XmlElementText(item, "summary");
        if (e.description.empty()) e.description = XmlElementText(item, "content");
        e.audioUrl = AtomEnclosureUrl(item);
        e.pubDate = XmlElementText(item, "published");
        if (e.pubDate.empty()) e.pubDate = XmlElementText(item, "updated");
        return e;
    }
    e.description = XmlElementText(item, "description");
    // Many feeds put the show notes only in these.
    if (e.description.empty()) e.description = XmlElementText(item, "content:encoded");
    if (e.description.empty()) e.description = XmlElementText(item, "itunes:summary");
    e.audioUrl = EnclosureUrl(item);
    e.pubDate = XmlElementText(item, "pubDate");
    return e;
}

// The channel's title: the "<title" before the first item inside
// <channel> (RSS) or <feed> (Atom), so an item's title is never taken.
void ReadChannelTitle(std::string_view body, bool atom, std::string& outTitle) {
    const std::string_view open = atom ? "<feed" : "<channel";
    const std::string_view close = atom ? "</feed>" : "</channel>";
    const std::string_view itemTag = atom ? "<entry" : "<item";
    // The title search is limited to the text before the first item or entry.
    const size_t start = body.find(open);
    if (start == npos) return;
    const size_t end = body.find(close, start);
    if (end == npos) return;
    const std::string_view channel = body.substr(start, end - start);
    const size_t firstItem = channel.find(itemTag);
    // With no item the search stops here, so outTitle keeps its value.
    if (firstItem == npos) return;
    outTitle = XmlElementText(channel.substr(0, firstItem), "title");
}

}  // namespace

std::string EnclosureUrl(std::string_view itemText) {
    const size_t at = itemText.find("<enclosure");
    if (at == npos) return {};
    // The double-quoted form is tried first. The search starts at "<enclosure", and the closing
    // quote must match the opening one.
    for (const std::string_view open : {std::string_view("url=\""), std::string_view("url='")}) {
        const size_t start = itemText.find(open, at);
        if (start == npos) continue;
        const size_t from = start + open.size();
        const size_t close = itemText.find(open.back(), from);
        // An unterminated value gives an empty URL.
        if (close == npos) return {};
        return DecodeAttribute(itemText.substr(from, close - from));
    }
    return {};
}

int ParseFeed(std::string_view body, std::string& outTitle, std::vector<PodcastEpisode>& outEpisodes) {
    outEpisodes.clear();
    // Atom is chosen only when no "<item" appears anywhere and an "<entry" does; a body with both
    // is read as RSS.
    const bool atom = body.find("<item") == npos && body.find("<entry") != npos;
    const std::string_view open = atom ? "<entry" : "<item";
    const std::string_view close = atom ? "</entry>" : "</item>";
    ReadChannelTitle(body, atom, outTitle);
    int tags = 0;
    size_t pos = 0;
    for (;;) {
        const size_t start = body.find(open, pos);
        if (start == npos) break;
        // Inside a background job, a cancelled job ends the scan at once.
        if (CurrentJobCancelled()) break;
        ++tags;
        const size_t end = body.find(close, start);
        // An item cut off with no closing tag, as in a body capped at kMaxFeedBytes, is counted
        // but not listed, and the scan ends.
        if (end == npos) break;
        PodcastEpisode e = ReadItem(body.substr(start, end + close.size() - start), atom);
        // Only web enclosures are played or downloaded: a file:, javascript:
        // or bare-path enclosure would open something on this computer.
        if (!IsAbsoluteWebUrl(e.audioUrl)) e.audioUrl.clear();
        // Items without a title are dropped even when they have audio. Titled items without audio
        // stay, with an empty audioUrl.
        if (!e.title.empty()) outEpisodes.push_back(std::move(e));
        // The next search starts at this item's closing tag, so each byte is scanned once.
        pos = end;
    }
    return tags;
}

std::string FeedFailureText(const FetchReport& report) {
    // Exact text comparison against the two constants.
    if (report.errorText == kFeedNeedsLoginText || report.errorText == kFeedWithoutEpisodesText)
        return report.errorText;
    return {};
}

bool LoadFeed(const std::string& feedUrl, std::string& outTitle, std::vector<PodcastEpisode>& outEpisodes,
              const std::string& userName, const std::string& password, FetchReport* report) {
    outEpisodes.clear();
    const std::string body = HttpGetWithCredentials(feedUrl, userName, password, report);
    // With an empty body the report keeps only what the fetch wrote; the counts are not set.
    if (body.empty()) return false;
    // Parsing into a copy leaves outTitle unchanged when the load fails.
    std::string title = outTitle;
    const int tags = ParseFeed(body, title, outEpisodes);
    int withAudio = 0;
    for (const PodcastEpisode& e : outEpisodes) withAudio += HasAudio(e) ? 1 : 0;
    if (report) {
        report->itemTagCount = tags;
        report->episodeCount = withAudio;
        // Only the first matching cause is written, so a capped body reports the cap even when it
        // also holds no episodes.
        if (report->errorCode == uint32_t(http::kBodyTooLarge))
            report->errorText = "Feed larger than " + std::to_string(kMaxFeedBytes >> 20) +
                                " MB: only the first part was read";
        else if (report->errorCode == 0 && report->httpStatus == 401)
            report->errorText = kFeedNeedsLoginText;
        else if (report->errorCode == 0 && tags == 0 &&
                 (body.find("<channel") != std::string::npos || body.find("<feed") != std::string::npos))
            report->errorText = kFeedWithoutEpisodesText;
        else if (report->errorCode == 0 && tags == 0)
            report->errorText = "Not a podcast feed (no RSS items or Atom entries)";
        else if (report->errorCode == 0 && withAudio == 0)
            report->errorText = "No episode has both a title and an audio URL";
    }
    // With no audio at all, the titled-only list is cleared, so a failed load returns no episodes.
    if (withAudio == 0) {
        outEpisodes.clear();
        return false;
    }
    outTitle = std::move(title);
    return true;
}

std::string FormatFetchReport(const std::string& feedUrl, const FetchReport& report) {
    std::string text = "Feed URL:\r\n" + feedUrl + "\r\n\r\n";
    text += "HTTP status: ";
    // A status of 0 means no HTTP answer arrived.
    text += report.httpStatus == 0 ? std::string("(not reached)") : std::to_string(report.httpStatus);
    text += "\r\n";
    if (report.errorCode != 0) {
        text += "Network error: " + std::to_string(report.errorCode);
        if (!report.errorText.empty()) text += " - " + report.errorText;
        text += "\r\n";
    } else if (!report.errorText.empty()) {
        text += "Error: " + report.errorText + "\r\n";
    }
    text += "Bytes received: " + std::to_string(report.bytesReceived) + "\r\n";
    text += "<item> tags in XML: " + std::to_string(report.itemTagCount) + "\r\n";
    text += "Episodes extracted (had audio URL + title): " + std::to_string(report.episodeCount) + "\r\n";
    if (!report.preview.empty()) text += "\r\nResponse preview (first 400 chars):\r\n" + report.preview;
    return text;
}

}  // namespace tl
