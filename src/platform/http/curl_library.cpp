// libcurl and the libraries it brings (some twenty-five) are opened with the
// first request rather than with the program (platform/ondemand/library.h).
// Built with hidden visibility.
#ifdef TL_CURL_ON_DEMAND

#include <curl/curl.h>

#include <cstdarg>

#include "platform/ondemand/library.h"

namespace tl::http {

static ondemand::Libraries& Curl() {
    static ondemand::Libraries libs({TL_CURL_SONAME});
    return libs;
}

}  // namespace tl::http

#define TL_CURL_CALL(name, failure, ...) TL_ONDEMAND_CALL(tl::http::Curl(), 0, name, failure, __VA_ARGS__)

// The names are in parentheses: curl.h may define the variadic two as
// type-checking macros.
extern "C" {

CURLcode(curl_global_init)(long flags) { TL_CURL_CALL(curl_global_init, CURLE_FAILED_INIT, flags); }
CURL*(curl_easy_init)() { TL_CURL_CALL(curl_easy_init, nullptr); }
void(curl_easy_cleanup)(CURL* handle) { TL_ONDEMAND_VOID(tl::http::Curl(), 0, curl_easy_cleanup, handle); }
CURLcode(curl_easy_perform)(CURL* handle) { TL_CURL_CALL(curl_easy_perform, CURLE_FAILED_INIT, handle); }
const char*(curl_easy_strerror)(CURLcode code) { TL_CURL_CALL(curl_easy_strerror, "libcurl is missing", code); }
curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
    TL_CURL_CALL(curl_slist_append, nullptr, list, text);
}
void(curl_slist_free_all)(curl_slist* list) { TL_ONDEMAND_VOID(tl::http::Curl(), 0, curl_slist_free_all, list); }

// The option number tells the type of its one argument: a long, a pointer
// (data or callback), a curl_off_t, or a blob pointer.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    static const auto real = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(
        tl::http::Curl().Symbol(0, "curl_easy_setopt"));
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) rc = real(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T) rc = real(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_BLOB) rc = real(handle, option, va_arg(args, curl_off_t));
    else rc = real(handle, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

// Every item is read through a pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    static const auto real = reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(
        tl::http::Curl().Symbol(0, "curl_easy_getinfo"));
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return real(handle, info, out);
}

}  // extern "C"

#endif
