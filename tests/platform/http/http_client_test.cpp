/*
 * Tests Get against a local HttpServer fixture. Each test registers canned responses by path with
 * Serve, builds a Request through Req, calls Get, and checks both the returned Response and the
 * requests the server recorded. The fixture starts the server before each test body, so every test
 * sees a fresh server and an empty request log.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/http_server.h"

namespace tl::http {
namespace {

using test::HttpResponse;
using test::HttpServer;

// Each test gets its own server; the ASSERT in SetUp ends the test early when the server cannot
// start.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // These limits set the timing tests: a 3 s connect bound, a 10 s total bound, and a transfer
    // below 100 bytes per second for 2 s is dropped.
    Request Req(const std::string& path) {
        Request r;
        r.url = server.Url(path);
        r.limits.connectTimeoutMs = 3000;
        r.limits.totalTimeoutMs = 10000;
        r.limits.lowSpeedBytesPerSecond = 100;
        r.limits.lowSpeedSeconds = 2;
        return r;
    }
    // Targets such as "/final" are relative and are resolved against the server's own address.
    static HttpResponse Redirect(const std::string& to) {
        HttpResponse r;
        r.status = 302;
        r.reason = "Found";
        r.headers = {{"Location", to}};
        return r;
    }

    // Only the body is set; status, reason and headers keep HttpResponse's defaults.
    static HttpResponse Body(std::string body) {
        HttpResponse r;
        r.body = std::move(body);
        return r;
    }

    HttpServer server;
};

// A 404 still counts as Ok: Ok reports that the transfer worked, while the HTTP status comes
// separately in httpStatus.
TEST_F(HttpClientTest, BodyStatusAndRequestHeadersComeThrough) {
    HttpResponse page;
    page.status = 404;
    page.reason = "Not Found";
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<h1>gone</h1>";
    server.Serve("/missing", page);
    Request r = Req("/missing");
    // "Accept" and "accept" differ only in case, so the single value checked below also shows that
    // header names are matched without regard to case.
    r.headers = {"Accept: */*", "X-One: 1", "accept: application/json"};
    const Response resp = Get(r);
    EXPECT_TRUE(resp.Ok());
    EXPECT_EQ(resp.httpStatus, 404);
    EXPECT_EQ(resp.body, "<h1>gone</h1>");
    EXPECT_EQ(resp.contentType, "text/html");
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    // A User-Agent is sent even though the request sets none.
    EXPECT_EQ(reqs[0].Header("User-Agent"), "Tunelark/1.0");
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");  // the later one replaced the default
    EXPECT_EQ(reqs[0].Header("X-One"), "1");
}

TEST_F(HttpClientTest, RedirectsAreFollowedBoundedAndOnlyToWebSchemes) {
    server.Serve("/final", Body("here"));
    server.Serve("/hop", Redirect("/final"));
    // This path redirects to itself forever; at most 11 requests may reach it, the first plus no
    // more than ten follow-ups.
    server.Serve("/loop", Redirect("/loop"));
    // Redirects to file and ftp schemes must end in kUnsupportedProtocol instead of being fetched.
    server.Serve("/to-file", Redirect("file:///etc/passwd"));
    server.Serve("/to-ftp", Redirect("ftp://127.0.0.1/x"));

    Response resp = Get(Req("/hop"));
    EXPECT_TRUE(resp.Ok());
    EXPECT_EQ(resp.body, "here");
    EXPECT_EQ(resp.effectiveUrl, server.Url("/final"));

    resp = Get(Req("/loop"));
    EXPECT_EQ(resp.errorCode, kTooManyRedirects);
    EXPECT_LE(server.RequestCount("/loop"), 11u);

    for (const char* path : {"/to-file", "/to-ftp"}) {
        resp = Get(Req(path));
        EXPECT_EQ(resp.errorCode, kUnsupportedProtocol) << path;
        // The body must hold none of the local file's text.
        EXPECT_EQ(resp.body.find("root:"), std::string::npos);
    }
    // The scheme check covers the starting URL as well, not only redirect targets.
    Request direct = Req("/");
    direct.url = "file:///etc/passwd";
    EXPECT_EQ(Get(direct).errorCode, kUnsupportedProtocol);
}

TEST_F(HttpClientTest, BodyCapKeepsTheFirstPartAndStopsEndlessStreams) {
    // 5 << 20 is a 5 MiB body against a 1 << 20 (1,048,576 byte) cap; the first 1,048,576 bytes
    // are kept and truncated is set.
    server.Serve("/big", Body(std::string(5 << 20, 'x')));
    test::IcyStream endless;
    endless.audio = std::string(4096, '\x55');
    // The ICY stream never ends, so only the 256 << 10 (262,144 byte) cap stops it.
    server.ServeIcy("/stream", endless);

    Request r = Req("/big");
    r.limits.maxBodyBytes = 1 << 20;
    Response resp = Get(r);
    EXPECT_EQ(resp.errorCode, kBodyTooLarge);
    EXPECT_TRUE(resp.truncated);
    EXPECT_EQ(resp.body.size(), size_t(1 << 20));

    r = Req("/stream");
    r.limits.maxBodyBytes = 256 << 10;
    resp = Get(r);
    EXPECT_TRUE(resp.truncated);
    EXPECT_EQ(resp.body.size(), size_t(256 << 10));
}

TEST_F(HttpClientTest, OversizedHeadersSayTheAnswerWasTooLarge) {
    // One header line of 1 MB, and many ordinary lines past the bound.
    HttpResponse longLine = Body("x");
    longLine.headers = {{"X-Long", std::string(1 << 20, 'a')}};
    server.Serve("/long-line", longLine);
    HttpResponse many = Body("x");
    // 40 lines of 10,000 bytes add up to 400,000 bytes of header values, while the single
    // 8,000-byte line below passes.
    for (int i = 0; i < 40; ++i) many.headers.push_back({"X-Many-" + std::to_string(i), std::string(10000, 'b')});
    server.Serve("/many", many);
    for (const char* path : {"/long-line", "/many"}) {
        const Response r = Get(Req(path));
        EXPECT_EQ(r.errorCode, kAnswerTooLarge) << path;
        EXPECT_EQ(r.errorText, "The answer was too large") << path;
        // When the headers are too large, no body is kept at all.
        EXPECT_TRUE(r.body.empty()) << path;
    }
    // Ordinary headers pass.
    HttpResponse fine = Body("ok");
    fine.headers = {{"X-Fine", std::string(8000, 'c')}};
    server.Serve("/fine", fine);
    EXPECT_EQ(Get(Req("/fine")).body, "ok");
}

TEST_F(HttpClientTest, SilentAndTricklingServersEndWithinTheLimits) {
    server.ServeNeverSend("/silent");
    HttpResponse trickle;
    trickle.body = std::string(600, 'y');
    // At 1 byte per second, 600 bytes would take 600 s; the 100 B/s over 2 s rule has to end it.
    trickle.bytesPerSecond = 1;
    server.Serve("/trickle", trickle);

    for (const char* path : {"/silent", "/trickle"}) {
        const auto start = std::chrono::steady_clock::now();
        const Response resp = Get(Req(path));
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(resp.errorCode, kTimedOut) << path;
        // 8 s lies below the 10 s total limit, so only the low-speed rule can meet this bound, for
        // the silent path too.
        EXPECT_LT(seconds, 8.0) << path;
    }
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsTheTransfer) {
    server.ServeNeverSend("/silent");
    Request r = Req("/silent");
    r.limits.lowSpeedBytesPerSecond = 0;  // only the cancel can end it early
    const auto start = std::chrono::steady_clock::now();
    // The lambda holds its own copy of r.cancel; Cancel on that copy is expected to reach the
    // transfer running in Get.
    std::thread canceller([flag = r.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flag.Cancel();
    });
    const Response resp = Get(r);
    canceller.join();
    EXPECT_EQ(resp.errorCode, kCancelled);
    // The cancel fires at 300 ms; without it, only the 10 s total limit would end the wait.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}

TEST_F(HttpClientTest, RefusedConnectionIsAnErrorNotAHang) {
    Request r = Req("/");
    // Nothing listens on port 1, so the attempt should be refused and reported as
    // kCouldNotConnect.
    r.url = "http://127.0.0.1:1/";
    EXPECT_EQ(Get(r).errorCode, kCouldNotConnect);
}

TEST_F(HttpClientTest, CredentialsAnswerBasicAndDigestChallenges) {
    HttpResponse basic;
    basic.status = 401;
    basic.reason = "Unauthorized";
    // A 401 with a challenge makes the client retry with an Authorization header; the loop below
    // keeps the last non-empty one for each path.
    basic.headers = {{"WWW-Authenticate", "Basic realm=\"feeds\""}};
    server.Serve("/basic", basic);
    HttpResponse digest = basic;
    digest.headers = {{"WWW-Authenticate", "Digest realm=\"feeds\", nonce=\"abc123\", qop=\"auth\""}};
    server.Serve("/digest", digest);

    Request r = Req("/basic");
    r.userName = "ann";
    r.password = "s3cret";
    EXPECT_EQ(Get(r).httpStatus, 401);  // the stand-in never accepts; what was sent is what counts
    r.url = server.Url("/digest");
    (void)Get(r);

    std::string basicAuth, digestAuth;
    for (const auto& req : server.Requests()) {
        if (req.path == "/basic" && !req.Header("Authorization").empty()) basicAuth = req.Header("Authorization");
        if (req.path == "/digest" && !req.Header("Authorization").empty()) digestAuth = req.Header("Authorization");
    }
    // The Basic scheme sends the user name and password, joined by a colon, in base64.
    EXPECT_EQ(basicAuth, "Basic YW5uOnMzY3JldA==");
    // The Digest answer starts with the user name and must never carry the plain password.
    EXPECT_EQ(digestAuth.rfind("Digest username=\"ann\"", 0), 0u) << digestAuth;
    EXPECT_EQ(digestAuth.find("s3cret"), std::string::npos);
}

TEST_F(HttpClientTest, SinkAndProgressSeeTheBodyAndCanStop) {
    server.Serve("/data", Body(std::string(100000, 'z')));
    Request r = Req("/data");
    std::string got;
    uint64_t lastTotal = 0;
    // With an onData sink, pieces go to the sink, resp.body stays empty and bytesReceived still
    // counts every byte.
    r.onData = [&](std::string_view piece) {
        got.append(piece);
        return true;
    };
    r.onProgress = [&](uint64_t, uint64_t total) {
        // A total of 0 is skipped, so lastTotal keeps the last known size.
        if (total) lastTotal = total;
        return true;
    };
    Response resp = Get(r);
    EXPECT_TRUE(resp.Ok());
    EXPECT_TRUE(resp.body.empty());
    EXPECT_EQ(got.size(), 100000u);
    EXPECT_EQ(resp.bytesReceived, 100000u);
    EXPECT_EQ(lastTotal, 100000u);

    // A sink that returns false stops the transfer, which is reported as kCancelled.
    r.onData = [](std::string_view) { return false; };
    EXPECT_EQ(Get(r).errorCode, kCancelled);

    Request resume = Req("/data");
    // Starting at 99,990 of 100,000 bytes leaves 10 bytes, sent as a 206 partial answer.
    resume.resumeFrom = 99990;
    resp = Get(resume);
    EXPECT_EQ(resp.httpStatus, 206);
    EXPECT_EQ(resp.body.size(), 10u);
}

}  // namespace
}  // namespace tl::http
