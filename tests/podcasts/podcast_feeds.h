#pragma once
// Feed texts in the shapes real podcast hosts write, for the podcast tests
// and benchmarks.

#include <string>

namespace tl::test {

// An RSS 2.0 feed with the iTunes namespace: channel title with an entity
// and an <image><title> before the first item, CDATA titles and HTML
// descriptions, an enclosure URL with "&amp;" in its query, one enclosure
// in single quotes, an item without an enclosure, and an odd pubDate.
inline std::string RealWorldRss(const std::string& audioBase) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel>
  <title>Tom &amp; Jerry&#8217;s Show</title>
  <link>https://example.org/</link>
  <itunes:author>Example Media</itunes:author>
  <image><url>https://example.org/art.jpg</url><title>Artwork title</title></image>
  <item>
    <title><![CDATA[Episode 3: Cats & Dogs]]></title>
    <itunes:title>Not this one</itunes:title>
    <description><![CDATA[<p>Show notes with <b>bold</b> text.</p><p>Second paragraph &amp; more.</p>]]></description>
    <pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate>
    <enclosure length="1234" type="audio/mpeg" url=")" + audioBase + R"(/ep3.mp3?src=rss&amp;id=3"/>
  </item>
  <item>
    <title>Episode 2 &lt;live&gt;</title>
    <description>Plain text description</description>
    <pubDate>Mon,  4 March 24 09:00 +0100</pubDate>
    <enclosure url=')" + audioBase + R"(/ep2.m4a' type='audio/mp4'/>
  </item>
  <item>
    <title>Announcement</title>
    <description>No audio in this one.</description>
    <pubDate>Sun, 03 Mar 2024 08:00:00 GMT</pubDate>
  </item>
</channel>
</rss>
)";
}

// An Atom feed with enclosure links.
inline std::string AtomFeed(const std::string& audioBase) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Atom Cast</title>
  <entry>
    <title>Atom one</title>
    <summary>First &amp; best</summary>
    <published>2024-02-01T12:00:00Z</published>
    <link rel="alternate" href="https://example.org/1"/>
    <link rel="enclosure" type="audio/mpeg" href=")" + audioBase + R"(/a1.mp3"/>
  </entry>
</feed>
)";
}

// `items` items of about `itemBytes` bytes each.
inline std::string LargeRss(int items, size_t itemBytes) {
    std::string notes(itemBytes > 400 ? itemBytes - 400 : 10, 'x');
    for (size_t i = 60; i < notes.size(); i += 61) notes[i] = ' ';
    std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Big Show</title>\n";
    feed.reserve(static_cast<size_t>(items) * itemBytes + 200);
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        feed += "<item><title>Episode " + n + " &amp; friends</title><description><![CDATA[<p>" + notes +
                "</p>]]></description><pubDate>Wed, 06 Mar 2024 10:00:00 GMT</pubDate>"
                "<enclosure url=\"https://cdn.example.org/show/episode-" + n +
                ".mp3?a=1&amp;b=2\" length=\"1000\" type=\"audio/mpeg\"/></item>\n";
    }
    feed += "</channel></rss>\n";
    return feed;
}

}  // namespace tl::test
