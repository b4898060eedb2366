/*
 * Runs the fetch helpers against a local test server and a fake host: which schemes are refused,
 * the report for error pages, previews and failed connections, text decoding and extra headers,
 * credentials, and background jobs. The fixture starts the server, sets shorter default limits and
 * installs the host, and TearDown undoes all three, stopping background work first. A continuation
 * runs only when a WMU_NET_DONE message is pumped, so any test that waits for a delivery goes
 * through PumpUntil.
 */
#include "net/http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/messages.h"
#include "fakes/fake_host.h"
#include "fixtures/http_server.h"
#include "net/background.h"
#include "platform/http/http_client.h"

namespace tl {
namespace {

using test::HttpResponse;

// Any status other than 200 gets the reason "Not Found", 401 included; the tests check only status
// codes and bodies.
HttpResponse Body(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Not Found";
    r.body = std::move(body);
    return r;
}

class HttpGetTest : public ::testing::Test {
protected:
    // The limits in force are saved before the shorter ones replace them, so TearDown can restore
    // them. Bounds of 3 s to connect, 8 s in all and a low-speed floor of 100 bytes a second over
    // 2 s keep a server that never answers from holding a test for long.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        saved = http::DefaultLimits();
        http::Limits quick = saved;
        quick.connectTimeoutMs = 3000;
        quick.totalTimeoutMs = 8000;
        quick.lowSpeedBytesPerSecond = 100;
        quick.lowSpeedSeconds = 2;
        http::SetDefaultLimits(quick);
        SetHost(&host);
    }
    void TearDown() override {
        StopBackgroundWork();
        SetHost(nullptr);
        http::SetDefaultLimits(saved);
    }
    // Runs delivered continuations until `done` or the deadline.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        // Each round checks `done` first, then pumps; WMU_NET_DONE runs finished background tasks
        // here, on the calling thread. A `done` that never holds just pumps until the timeout and
        // returns false.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            host.Pump([](const test::PostedMessage& m) {
                if (m.msg == WMU_NET_DONE) RunFinishedBackgroundTasks();
            });
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    test::HttpServer server;
    test::FakeHost host;
    http::Limits saved;
};

TEST_F(HttpGetTest, OtherSchemesAreRefusedWithoutTouchingTheNetwork) {
    for (const std::string url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x"}) {
        FetchReport report;
        EXPECT_EQ(HttpGetWithReport(url, &report), "") << url;
        EXPECT_EQ(report.errorText, kUnsupportedSchemeText) << url;
        EXPECT_EQ(report.errorCode, 0u);
        EXPECT_EQ(report.httpStatus, 0u);
        EXPECT_EQ(HttpGetWithReport(url, nullptr), "");
    }
    EXPECT_EQ(HttpGetText("file:///etc/passwd"), "");
    EXPECT_TRUE(server.Requests().empty());
}

// An error page is still returned as the body, with the 404 in httpStatus and errorCode 0; 17 is
// the byte length of "<html>gone</html>".
TEST_F(HttpGetTest, ReportDescribesErrorPagesAndPreviews) {
    server.Serve("/gone", Body("<html>gone</html>", 404));
    FetchReport report;
    EXPECT_EQ(HttpGetWithReport(server.Url("/gone"), &report), "<html>gone</html>");
    EXPECT_EQ(report.httpStatus, 404u);
    EXPECT_EQ(report.errorCode, 0u);
    EXPECT_EQ(report.bytesReceived, 17u);
    EXPECT_EQ(report.preview, "<html>gone</html>");

    // 399 bytes then a two-byte letter: the preview ends inside it.
    server.Serve("/long", Body(std::string(399, 'a') + "\xC3\xA9 tail"));
    report = {};
    // The preview stops at 400 bytes, after the first byte of the two-byte letter, and that lone
    // byte becomes the replacement character EF BF BD. The returned text keeps the whole body.
    const std::string text = HttpGetWithReport(server.Url("/long"), &report);
    EXPECT_EQ(text, std::string(399, 'a') + "\xC3\xA9 tail");
    EXPECT_EQ(report.preview, std::string(399, 'a') + "\xEF\xBF\xBD");

    report = {};
    // Nothing listens on port 1 of the loopback address, so the report carries kCouldNotConnect
    // with its text and no HTTP status.
    EXPECT_EQ(HttpGetWithReport("http://127.0.0.1:1/", &report), "");
    EXPECT_EQ(report.errorCode, uint32_t(http::kCouldNotConnect));
    EXPECT_EQ(report.errorText, "Couldn't connect to server");
    EXPECT_EQ(report.httpStatus, 0u);
}

TEST_F(HttpGetTest, TextHelpersDecodeAndSendTheirHeaders) {
    server.Serve("/latin", Body("Caf\xE9 del Mar"));
    // Ten bytes with a NUL inside; HttpGetApi returns the other nine.
    server.Serve("/api", Body(std::string("{\"a\":\0\"b\"}", 10)));
    EXPECT_EQ(HttpGetText(server.Url("/latin")), "Caf\xC3\xA9 del Mar");
    EXPECT_EQ(HttpGetText(server.Url("/latin"), "Accept: application/json\r\nX-Extra: 1\r\n"), "Caf\xC3\xA9 del Mar");
    EXPECT_EQ(HttpGetApi(server.Url("/api")), "{\"a\":\"b\"}");
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].Header("Accept"), "*/*");
    EXPECT_EQ(reqs[1].Header("Accept"), "application/json");
    EXPECT_EQ(reqs[1].Header("X-Extra"), "1");
    EXPECT_EQ(HttpGetText(server.Url("/nothing-here")), "not found\n");  // a body is a body
}

// Empty name and password send no Authorization header, and the 401 body comes back with its
// status. Only the first and last requests are checked, so whether the call with "u" and "p" sends
// an anonymous request first is left open; its last request must carry Basic credentials.
TEST_F(HttpGetTest, CredentialsOnlyWhenGiven) {
    HttpResponse challenge = Body("denied", 401);
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"r\""}};
    server.Serve("/feed", challenge);
    FetchReport report;
    EXPECT_EQ(HttpGetWithCredentials(server.Url("/feed"), "", "", &report), "denied");
    EXPECT_EQ(report.httpStatus, 401u);
    (void)HttpGetWithCredentials(server.Url("/feed"), "u", "p", nullptr);
    const auto reqs = server.Requests();
    ASSERT_GE(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].Header("Authorization"), "");
    EXPECT_EQ(reqs.back().Header("Authorization"), "Basic dTpw");
}

// The work runs on a worker thread, but the continuation is called from RunFinishedBackgroundTasks
// inside PumpUntil, so it records the test thread's id.
TEST_F(HttpGetTest, BackgroundJobsDeliverOnThePumpingThread) {
    server.Serve("/a", Body("alpha"));
    const std::thread::id me = std::this_thread::get_id();
    std::string got;
    std::thread::id ranOn;
    RunInBackground<std::string>([url = server.Url("/a")] { return HttpGetText(url); },
                                 [&](std::string text) {
                                     got = std::move(text);
                                     ranOn = std::this_thread::get_id();
                                 });
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "alpha");
    EXPECT_EQ(ranOn, me);
}

// The server takes the request and never replies. The 200 ms pause lets the fetch start before the
// flag is set. Once cancelled, the job must end within 2 s, and 100 more ms of pumping shows that
// no late continuation runs.
TEST_F(HttpGetTest, CancelledJobsEndEarlyAndDeliverNothing) {
    server.ServeNeverSend("/silent");
    http::CancelFlag cancel;
    bool delivered = false;
    RunInBackground<std::string>([url = server.Url("/silent")] { return HttpGetText(url); },
                                 [&](std::string) { delivered = true; }, cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    ASSERT_TRUE(PumpUntil([] { return RunningBackgroundJobs() == 0; }, 4000));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(delivered);

    // Stopping everything at the end does not wait for the network either.
    RunInBackground<std::string>([url = server.Url("/silent")] { return HttpGetText(url); },
                                 [&](std::string) { delivered = true; });
    // A second silent fetch, this time with no flag: StopBackgroundWork must still return within 2
    // s, and the continuation is never called.
    const auto stopStart = std::chrono::steady_clock::now();
    StopBackgroundWork();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count(), 2.0);
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace tl
