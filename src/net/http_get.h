#pragma once
// The web helpers every feature uses: one GET that returns the whole body as
// UTF-8 text (DecodeWebText: UTF-8, else Windows-1252). The HTTP status
// never decides success: whatever body the server sends (an error page
// included) is returned, and the caller judges the text. A transfer that
// fails part way returns what arrived.
//
// Threads: these block until the transfer ends (bounded by the limits of
// platform/http), so they run on worker threads (net/background.h). Inside
// a RunInBackground job they stop early when the job is cancelled.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tl {

// Diagnostics of one fetch, for the podcast feed messages. The caller
// creates it empty; each function writes only the fields named.
struct FetchReport {
    uint32_t httpStatus = 0;     // HttpGetWithReport: status of the response, 0 when none came
    uint32_t errorCode = 0;      // HttpGetWithReport: transfer error (libcurl code), 0 when none
    std::string errorText;       // HttpGetWithReport: WinInetErrorText(errorCode), or the scheme message
    size_t bytesReceived = 0;    // HttpGetWithReport: body size in bytes
    int32_t itemTagCount = 0;    // the feed parser: "<item" occurrences
    int32_t episodeCount = 0;    // the feed parser: episodes kept
    std::string preview;         // HttpGetWithReport: the first min(400, size) bytes as text
};

inline constexpr char kUnsupportedSchemeText[] = "Unsupported URL scheme (expected http:// or https://)";

// GET with the header "Accept: */*" and `extraHeaders` (each header ending
// in "\r\n"; a header named again replaces the default). Empty on failure.
std::string HttpGetText(const std::string& url, const std::string& extraHeaders = {});

// GET with diagnostics; `report` may be null. A URL not beginning with
// "http://" or "https://" (exactly) returns empty at once with
// kUnsupportedSchemeText in the report.
std::string HttpGetWithReport(const std::string& url, FetchReport* report);

// As HttpGetWithReport, answering Basic and Digest challenges with the
// credentials when either is non-empty.
std::string HttpGetWithCredentials(const std::string& url, const std::string& userName,
                                   const std::string& password, FetchReport* report);

// GET without extra headers for JSON APIs; NUL bytes are dropped.
std::string HttpGetApi(const std::string& url);

// The message of a transfer error code (libcurl's), without trailing line
// ends, blanks and full stops; empty for 0.
std::string WinInetErrorText(uint32_t code);

// Bytes of the preview kept in a FetchReport.
inline constexpr size_t kPreviewBytes = 400;

}  // namespace tl
