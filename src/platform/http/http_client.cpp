/*
 * Performs one blocking HTTP(S) GET through libcurl per Get call and fills in a Response. Get
 * keeps a Transfer on its stack, shared by the write, header and progress callbacks, so each
 * callback can record why it stopped the transfer. After curl_easy_perform, Get turns curl's
 * generic write or abort error into a specific code based on those flags. Process-wide default
 * Limits sit behind a mutex, and curl's global init runs once, on the first Get.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tl::http {

namespace {

// g_limits is only read and written as whole copies, through DefaultLimits and SetDefaultLimits,
// while this lock is held.
std::mutex g_limitsLock;  // guards g_limits
Limits g_limits;

// call_once makes concurrent first calls to Get run curl_global_init exactly once. Later calls
// return at once.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the handle and the header list on every return path of Get,
// including the early ones.
struct CurlDeleter {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks share with Get; lives on Get's stack.
struct Transfer {
    // Both pointers point into Get's frame and its caller's request, so they are valid only while
    // curl_easy_perform runs.
    const Request* request = nullptr;
    Response* response = nullptr;
    bool capped = false;   // the body cap stopped the transfer
    bool sinkStop = false; // onData asked to stop
    size_t headerBytes = 0;
    bool headersTooLarge = false;
};

// Counts the header lines of the whole transfer, redirect responses included, without storing
// them. Returning fewer bytes than given makes curl fail with a write error, which Get reports as
// kAnswerTooLarge.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    (void)data;
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t->headerBytes += bytes;
    if (t->headerBytes > kMaxHeaderBytes) {
        t->headersTooLarge = true;
        return 0;
    }
    return bytes;
}

// Works in two modes. With onData, each chunk is passed on whole or refused whole at the cap, and
// body stays empty. Without onData, body is filled up to exactly the cap: with a cap of 100, a
// body of 90 and a 30-byte chunk, it takes 10 and returns 0, so curl stops with a write error.
size_t OnWrite(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const Request& req = *t->request;
    Response& resp = *t->response;
    // Cancellation aborts with no flag set, so Get reports it as CURLE_ABORTED_BY_CALLBACK.
    if (req.cancel.Cancelled()) return 0;
    try {
        if (req.onData) {
            if (req.limits.maxBodyBytes != 0 && resp.bytesReceived + bytes > req.limits.maxBodyBytes) {
                t->capped = true;
                return 0;
            }
            resp.bytesReceived += bytes;
            if (!req.onData(std::string_view(data, bytes))) {
                t->sinkStop = true;
                return 0;
            }
            return bytes;
        }
        // A cap of 0 means no limit.
        const size_t cap = req.limits.maxBodyBytes;
        size_t take = bytes;
        if (cap != 0 && resp.body.size() + bytes > cap) {
            take = cap - resp.body.size();
            t->capped = true;
        }
        resp.body.append(data, take);
        resp.bytesReceived += take;
        return t->capped ? 0 : bytes;
    } catch (...) {  // out of memory: stop the transfer, never throw into curl
        t->capped = true;
        return 0;
    }
}

// Any nonzero return aborts the transfer. Counts are offset by resumeFrom so the callback sees
// whole-file progress: with resumeFrom 1000, now 500 and total 2000, it reports (1500, 3000). An
// unknown total is reported as 0.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancel.Cancelled()) return 1;
    if (t->request->onProgress) {
        try {
            if (!t->request->onProgress(uint64_t(std::max<curl_off_t>(now, 0)) + t->request->resumeFrom,
                                        total > 0 ? uint64_t(total) + t->request->resumeFrom : 0))
                return 1;
        } catch (...) {
            return 1;
        }
    }
    return 0;
}

// Lowercases the text before the first colon, so "Accept: x" gives "accept".
std::string LowerName(const std::string& header) {
    std::string name = header.substr(0, header.find(':'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Later headers replace earlier ones of the same name; order is kept.
SlistPtr BuildHeaders(const std::vector<std::string>& headers) {
    // Lines containing CR or LF, or lacking a colon, are dropped. Erasing and then appending keeps
    // only the last header of each name, at its last position: "Accept: a", "accept: b" leaves
    // only "accept: b".
    std::vector<std::string> kept;
    for (const std::string& h : headers) {
        if (h.find_first_of("\r\n") != std::string::npos || h.find(':') == std::string::npos) continue;
        const std::string name = LowerName(h);
        std::erase_if(kept, [&](const std::string& k) { return LowerName(k) == name; });
        kept.push_back(h);
    }
    curl_slist* list = nullptr;
    for (const std::string& h : kept) {
        curl_slist* next = curl_slist_append(list, h.c_str());
        // If an append fails, the list built so far is still sent and the remaining headers are
        // left out.
        if (next == nullptr) break;
        list = next;
    }
    return SlistPtr(list);
}

}  // namespace

Limits DefaultLimits() {
    std::lock_guard<std::mutex> lock(g_limitsLock);
    return g_limits;
}

void SetDefaultLimits(const Limits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsLock);
    g_limits = limits;
}

// kOk gives empty text. Any code other than kAnswerTooLarge is read as a CURLcode.
std::string ErrorText(int code) {
    if (code == kOk) return {};
    if (code == kAnswerTooLarge) return kAnswerTooLargeText;
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

// Returns before creating a handle if already cancelled. The options below point into request
// strings and the header list, all of which outlive curl_easy_perform.
Response Get(const Request& request) {
    Response response;
    GlobalInit();
    if (request.cancel.Cancelled()) {
        response.errorCode = kCancelled;
        response.errorText = ErrorText(kCancelled);
        return response;
    }
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        response.errorCode = CURLE_FAILED_INIT;
        response.errorText = ErrorText(CURLE_FAILED_INIT);
        return response;
    }
    CURL* c = curl.get();
    Transfer transfer{&request, &response};
    SlistPtr headers = BuildHeaders(request.headers);
    const Limits& lim = request.limits;

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // The same protocol list is applied to the first URL and to redirects, so with httpsOnly a
    // redirect cannot switch to plain http.
    const char* schemes = request.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, lim.maxRedirects);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
        // Clearing CAPATH makes caFile the only source of trusted certificates.
        curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // An empty string accepts every encoding curl supports, and curl decodes the body before
    // OnWrite sees it.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Without signals, curl's timeouts can be used from any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, lim.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, lim.totalTimeoutMs);
    // The low-speed abort applies only when both values are positive.
    if (lim.lowSpeedBytesPerSecond > 0 && lim.lowSpeedSeconds > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, lim.lowSpeedBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, lim.lowSpeedSeconds);
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!request.userName.empty() || !request.password.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    // When resuming, body and bytesReceived count only the bytes fetched by this request.
    if (request.resumeFrom > 0) curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(request.resumeFrom));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    // The progress callback runs only with NOPROGRESS off, and without it cancellation would be
    // seen only when data arrives.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(c);
    // Header overflow is checked first. Next comes the cap, including a failed allocation, which
    // sets truncated and leaves body holding the first cap bytes. Anything else is cancellation or
    // a callback asking to stop.
    if (code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK) {
        if (transfer.headersTooLarge) {
            code = static_cast<CURLcode>(kAnswerTooLarge);
        } else if (transfer.capped) {
            code = CURLE_FILESIZE_EXCEEDED;
            response.truncated = true;
        } else {
            code = CURLE_ABORTED_BY_CALLBACK;  // cancelled or a callback said stop
        }
    }
    response.errorCode = code;
    response.errorText = ErrorText(code);
    // These reads run after failures too. A transfer that got no response leaves httpStatus at 0.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.httpStatus);
    if (char* url = nullptr; curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        response.effectiveUrl = url;
    if (char* type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    return response;
}

}  // namespace tl::http
