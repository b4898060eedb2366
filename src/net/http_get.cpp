/*
 * Wraps http::Get in the GET helpers used across the program. Every request comes from
 * MakeRequest, which attaches the running job's cancel flag, so cancelling a background job ends
 * its transfer. The public functions differ only in extra headers, credentials, the optional
 * FetchReport and NUL removal. Each returns the body decoded by DecodeWebText whatever the status,
 * so even a failed transfer yields whatever arrived.
 */
#include "net/http_get.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "net/background.h"
#include "net/web_text.h"
#include "platform/http/http_client.h"

namespace tl {

namespace {

http::Request MakeRequest(const std::string& url) {
    http::Request request;
    request.url = url;
    // Outside a job CurrentCancel is null, and the request keeps its default flag.
    if (const http::CancelFlag* cancel = CurrentCancel()) request.cancel = *cancel;
    return request;
}

// Splits on CRLF and drops empty lines: "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2"; a last piece
// without CRLF is kept.
std::vector<std::string> SplitHeaders(std::string_view block) {
    std::vector<std::string> out;
    while (!block.empty()) {
        const size_t end = block.find("\r\n");
        std::string_view line = block.substr(0, end);
        if (!line.empty()) out.emplace_back(line);
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 2);
    }
    return out;
}

// The preview: the first bytes decoded the way the whole body is, so a cut
// inside a multi-byte sequence ends with U+FFFD.
std::string Preview(const std::string& body) {
    const std::string_view head = std::string_view(body).substr(0, kPreviewBytes);
    // The whole body chooses the decoding, so a valid UTF-8 body cut mid-character is not reread
    // as Windows-1252.
    if (IsValidUtf8(body)) return Utf8Lossy(head);
    return DecodeWebText(head);
}

std::string FetchWithReport(const std::string& url, const std::string& userName, const std::string& password,
                            FetchReport* report) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        if (report) report->errorText = kUnsupportedSchemeText;
        return {};
    }
    http::Request request = MakeRequest(url);
    request.userName = userName;
    request.password = password;
    const http::Response response = http::Get(request);
    if (report) {
        // A negative status, meaning none arrived, is reported as 0.
        report->httpStatus = uint32_t(std::max(0L, response.httpStatus));
        if (!response.Ok()) {
            report->errorCode = uint32_t(response.errorCode);
            report->errorText = WinInetErrorText(report->errorCode);
        }
        report->bytesReceived = response.body.size();
        report->preview = Preview(response.body);
    }
    // Returned even when the transfer failed; the report says why.
    return DecodeWebText(response.body);
}

}  // namespace

std::string HttpGetText(const std::string& url, const std::string& extraHeaders) {
    http::Request request = MakeRequest(url);
    request.headers.push_back("Accept: */*");
    for (std::string& h : SplitHeaders(extraHeaders)) request.headers.push_back(std::move(h));
    const http::Response response = http::Get(request);
    return DecodeWebText(response.body);
}

std::string HttpGetWithReport(const std::string& url, FetchReport* report) {
    return FetchWithReport(url, {}, {}, report);
}

std::string HttpGetWithCredentials(const std::string& url, const std::string& userName,
                                   const std::string& password, FetchReport* report) {
    return FetchWithReport(url, userName, password, report);
}

std::string HttpGetApi(const std::string& url) {
    http::Response response = http::Get(MakeRequest(url));
    // NULs are removed before decoding, so they never reach the JSON scan.
    std::erase(response.body, '\0');
    return DecodeWebText(response.body);
}

std::string WinInetErrorText(uint32_t code) {
    std::string text = http::ErrorText(int(code));
    // Trims trailing CR, LF, spaces and full stops so the message fits inside a sentence.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace tl
