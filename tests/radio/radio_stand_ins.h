#pragma once
// Local stand-ins for the three station directories, answering in the
// shapes the public services use, plus helpers for the tests that talk to
// them.

#include <string>

#include "fixtures/http_server.h"
#include "radio/station_directory.h"

namespace tl::test {

inline HttpResponse Reply(std::string body, const std::string& type = "application/json") {
    HttpResponse r;
    r.headers = {{"Content-Type", type}};
    r.body = std::move(body);
    return r;
}

inline DirectoryHosts StandInHosts(const HttpServer& server) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    return {base, base, base};
}

// A Radio Browser station object as the service writes it.
inline std::string RadioBrowserStation(const std::string& name, const std::string& url,
                                       const std::string& resolved, const std::string& country, int bitrate) {
    return "{\"changeuuid\":\"5f0e\",\"stationuuid\":\"9617\",\"name\":\"" + name + "\",\"url\":\"" + url +
           "\",\"url_resolved\":\"" + resolved + "\",\"homepage\":\"https://example.org/\",\"tags\":\"jazz,smooth\"," +
           "\"country\":\"" + country + "\",\"countrycode\":\"DE\",\"votes\":12,\"codec\":\"MP3\",\"bitrate\":" +
           std::to_string(bitrate) + ",\"geo_lat\":null,\"has_extended_info\":false}";
}

}  // namespace tl::test
