#pragma once
// HTTP GET on libcurl: the one way this program talks to web servers.
//
// Every request: http and https only (also for redirects: a redirect to
// file:// or any other scheme fails), redirects followed up to
// Limits::maxRedirects, TLS 1.2 or newer verified against the system's
// certificate store, the proxy taken from the environment (http_proxy,
// https_proxy, no_proxy), user agent "Tunelark/1.0", gzip/deflate accepted,
// bounded connect time, total time and a low-speed limit, and a cap on the
// collected body.
//
// Threads: Get blocks its caller until the transfer ends, so call it on a
// worker thread (see net/background.h), never on the GUI thread. Any thread
// may call CancelFlag::Cancel; the transfer then ends within about a second
// with kCancelled.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tl::http {

inline constexpr char kUserAgent[] = "Tunelark/1.0";

// Transfer error codes are libcurl's (CURLcode); 0 is success. The few a
// caller tests for by name:
inline constexpr int kOk = 0;
inline constexpr int kUnsupportedProtocol = 1;  // scheme other than http/https, also after a redirect
inline constexpr int kCouldNotConnect = 7;
inline constexpr int kTimedOut = 28;            // connect, total or low-speed limit
inline constexpr int kTooManyRedirects = 47;
inline constexpr int kBodyTooLarge = 63;        // maxBodyBytes reached; body holds the first part
inline constexpr int kCancelled = 42;           // CancelFlag, or a sink/progress callback said stop
// The response headers were too large: a header line longer than libcurl
// takes (its code 27, "out of memory") or more than kMaxHeaderBytes in
// all. ErrorText gives kAnswerTooLargeText for it.
inline constexpr int kAnswerTooLarge = 27;
inline constexpr size_t kMaxHeaderBytes = 256u << 10;  // of all responses of one request (redirects too)
inline constexpr char kAnswerTooLargeText[] = "The answer was too large";

struct Limits {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 90000;         // whole transfer; 0 = no bound (long downloads)
    long lowSpeedBytesPerSecond = 32;    // slower than this ...
    long lowSpeedSeconds = 20;           // ... for this long ends the transfer
    size_t maxBodyBytes = 32u << 20;     // collected body; 0 = no cap (only with a sink)
    long maxRedirects = 10;
};

// The limits new Requests start with. Tests shorten them; the program keeps
// the defaults above. Any thread.
Limits DefaultLimits();
void SetDefaultLimits(const Limits& limits);

// A shared stop switch: copies refer to the same flag.
class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void Cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

struct Request {
    std::string url;
    // Extra request headers, each "Name: value" without line end. A header
    // named twice is sent once, with the later value.
    std::vector<std::string> headers;
    // When either is non-empty, they answer a Basic or Digest challenge (and
    // are never sent to another host after a redirect).
    std::string userName;
    std::string password;
    Limits limits = DefaultLimits();
    CancelFlag cancel;
    // Only https, for the first URL and every redirect (a redirect to http://
    // fails with kUnsupportedProtocol).
    bool httpsOnly = false;
    // A PEM file of the certificate authorities to trust instead of the
    // system's store; empty = the system's store.
    std::string caFile;
    // Byte offset to start from (a Range request); 0 = the whole body.
    uint64_t resumeFrom = 0;
    // Optional: receives the body in pieces instead of collecting it (then
    // maxBodyBytes 0 means no cap). Return false to stop (kCancelled).
    // Called on the thread that runs Get.
    std::function<bool(std::string_view piece)> onData;
    // Optional: bytes received so far and the expected total (0 when
    // unknown). Return false to stop (kCancelled). Called on Get's thread.
    std::function<bool(uint64_t received, uint64_t total)> onProgress;
};

struct Response {
    int errorCode = kOk;        // libcurl code; kOk when the transfer completed
    std::string errorText;      // libcurl's message for errorCode; empty for kOk
    long httpStatus = 0;        // last response's status; 0 when none came
    std::string body;           // raw bytes (empty when onData took them)
    uint64_t bytesReceived = 0; // body bytes received (also those given to onData)
    bool truncated = false;     // the cap stopped the transfer (errorCode kBodyTooLarge)
    std::string effectiveUrl;   // after redirects
    std::string contentType;    // of the last response, "" when none
    bool Ok() const { return errorCode == kOk; }
};

// Runs one GET. Never throws; every failure is in the Response.
[[nodiscard]] Response Get(const Request& request);

// libcurl's message for a code ("" for 0).
std::string ErrorText(int code);

}  // namespace tl::http
