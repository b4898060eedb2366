#pragma once
// The date shown after an episode's title in the list.

#include <string>

namespace tl {

// "5 Mar 2024" from a publication date as feeds write it: RFC 822 with or
// without the weekday, with odd spacing, full month names or two-digit
// years ("Tue,  5 March 24 ..."), or ISO 8601 ("2024-03-05T10:00:00Z").
// Other text with a comma and at least 12 characters after it gives the 11
// characters starting two after the comma; anything else "".
std::string EpisodeDateText(const std::string& pubDate);

}  // namespace tl
