// The system speech kit: speech-dispatcher, else espeak-ng, else silence.
//
// Every engine call runs on the kit's own thread ("speech"); Say and Stop
// only leave a request in a one-slot mailbox, so the GUI thread never waits
// for the engine and only the latest text is spoken.
//
// speech-dispatcher without an audio output can stop answering (a cancel
// then never returns). A call that runs longer than kStuckAfter has its
// socket shut down, which makes libspeechd give up. After any failed call
// the kit speaks through espeak-ng for the moment and connects to the
// server again (at once, then backing off), so speech comes back when the
// server is restarted. Every text reaches an engine as one line of valid
// UTF-8.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <espeak-ng/speak_lib.h>
#include <libspeechd.h>

#include "platform/speech/speech_kit.h"
#include "text/outside_text.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStuckAfter = std::chrono::milliseconds(2500);
constexpr auto kShutdownWait = std::chrono::milliseconds(3000);
constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kMaxRetry = std::chrono::milliseconds(10000);
// Longest text handed to an engine, in characters.
constexpr std::size_t kMaxChars = 2000;

enum class Engine { Connecting, SpeechDispatcher, Espeak, Silent };

class SystemSpeechKit final : public SpeechKit {
public:
    explicit SystemSpeechKit(const SpeechKitOptions& options) : options_(options) {
        worker_ = std::thread([this] { Run(); });
    }

    ~SystemSpeechKit() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            hasText_ = false;
        }
        wake_.notify_all();
        // A worker stuck in the server is freed by shutting its socket.
        const auto deadline = Clock::now() + kShutdownWait;
        while (!finished_.load() && Clock::now() < deadline) {
            UnstickIfNeeded(std::chrono::milliseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        UnstickIfNeeded(std::chrono::milliseconds(0));
        worker_.join();
    }

    bool Say(const std::string& text, bool interrupt) override {
        UnstickIfNeeded(kStuckAfter);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ = text;
            interrupt_ = interrupt;
            hasText_ = true;
        }
        wake_.notify_one();
        return engine_.load() != Engine::Silent;
    }

    bool Stop() override {
        UnstickIfNeeded(kStuckAfter);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hasText_ = false;
            stop_ = true;
        }
        wake_.notify_one();
        return engine_.load() != Engine::Silent;
    }

private:
    // Any thread: shuts the server socket when a call has run for too long.
    void UnstickIfNeeded(Clock::duration limit) {
        const auto started = callStarted_.load();
        if (started == 0) return;
        const auto now = Clock::now().time_since_epoch().count();
        if (now - started < std::chrono::duration_cast<Clock::duration>(limit).count()) return;
        std::lock_guard<std::mutex> lock(connMutex_);
        if (conn_ && !connShut_.load()) {
            ::shutdown(conn_->socket, SHUT_RDWR);
            connShut_.store(true);
        }
    }

    // Worker: one engine call, timed for the watchdog.
    template <class F>
    int Timed(F call) {
        callStarted_.store(Clock::now().time_since_epoch().count());
        int rc = call();
        callStarted_.store(0);
        return rc;
    }

    // Worker: opens a connection to speech-dispatcher. True when connected.
    bool OpenServer() {
        // The address is resolved here and freed here: libspeechd does not
        // free the one it resolves itself when the connection fails.
        char* error = nullptr;
        SPDConnectionAddress* address = spd_get_default_address(&error);
        free(error);
        error = nullptr;
        if (!address) return false;
        // Without a server to start, a missing socket means no server;
        // asking libspeechd then only costs a failed connection.
        if (!options_.autospawnServer && address->method == SPD_METHOD_UNIX_SOCKET &&
            (!address->unix_socket_name || ::access(address->unix_socket_name, F_OK) != 0)) {
            SPDConnectionAddress__free(address);
            return false;
        }
        SPDConnection* c = nullptr;
        Timed([&] {
            c = spd_open2("tunelark", "main", "main", SPD_MODE_THREADED, address,
                          options_.autospawnServer ? 1 : 0, &error);
            return 0;
        });
        free(error);
        SPDConnectionAddress__free(address);
        if (!c) return false;
        std::lock_guard<std::mutex> lock(connMutex_);
        conn_ = c;
        connShut_.store(false);
        return true;
    }

    // Worker: closes the connection (a failed call, or a server that went
    // away or was restarted). The next request may reconnect at once.
    void CloseServer() {
        SPDConnection* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(connMutex_);
            c = conn_;
            conn_ = nullptr;
        }
        if (c) spd_close(c);
        nextAttempt_ = Clock::now();
    }

    // Worker: connected to speech-dispatcher, or connecting now when the
    // wait after the last failed attempt is over. Attempts back off from
    // kFirstRetry to kMaxRetry, so a server that stays away costs little,
    // and one that comes back is used again.
    bool ServerReady() {
        if (conn_) return true;
        if (!options_.useSpeechDispatcher || Clock::now() < nextAttempt_) return false;
        if (OpenServer()) {
            retryDelay_ = kFirstRetry;
            return true;
        }
        ServerFailed();
        return false;
    }

    bool EspeakReady() {
        if (!espeakReady_ && options_.useEspeak && !espeakFailed_) {
            espeakReady_ = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) > 0;
            espeakFailed_ = !espeakReady_;
        }
        return espeakReady_;
    }

    bool SayThroughServer(const std::string& text, bool interrupt) {
        int rc = 0;
        if (interrupt) rc = Timed([&] { return spd_cancel(conn_); });
        if (rc == 0) rc = Timed([&] { return spd_say(conn_, SPD_MESSAGE, text.c_str()) > 0 ? 0 : -1; });
        return rc == 0 && !connShut_.load();
    }

    void Speak(const std::string& text, bool interrupt) {
        // A failed say on a connection that worked closes it and tries one
        // fresh connection at once: the server may just have been restarted.
        for (int attempt = 0; attempt < 2 && ServerReady(); ++attempt) {
            if (SayThroughServer(text, interrupt)) {
                if (espeakReady_) espeak_Cancel();
                engine_.store(Engine::SpeechDispatcher);
                return;
            }
            CloseServer();
            if (attempt == 1) ServerFailed();
        }
        if (EspeakReady()) {
            engine_.store(Engine::Espeak);
            if (interrupt) espeak_Cancel();
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
            return;
        }
        engine_.store(Engine::Silent);
    }

    // The server could not be used: wait before the next attempt.
    void ServerFailed() {
        nextAttempt_ = Clock::now() + retryDelay_;
        retryDelay_ = std::min(retryDelay_ * 2, kMaxRetry);
    }

    void Silence() {
        if (conn_ && (Timed([&] { return spd_cancel(conn_); }) != 0 || connShut_.load())) CloseServer();
        if (espeakReady_) espeak_Cancel();
    }

    void Run() {
        // Writing to a server that has just gone away raises SIGPIPE in the
        // writing thread, which would end the whole program. Blocked here, it
        // is a failed write instead; libspeechd's reader thread, started from
        // this one, inherits the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "speech");
        if (ServerReady()) engine_.store(Engine::SpeechDispatcher);
        else engine_.store(EspeakReady() ? Engine::Espeak : Engine::Silent);
        for (;;) {
            std::string text;
            bool interrupt = false;
            bool say = false;
            bool stop = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || hasText_ || stop_; });
                if (quit_) break;
                stop = stop_;
                stop_ = false;
                if (hasText_) {
                    text.swap(text_);
                    interrupt = interrupt_;
                    hasText_ = false;
                    say = true;
                }
            }
            if (stop && !say) Silence();
            if (say) Speak(tl::text::OneLine(text, kMaxChars), interrupt || stop);
        }
        if (conn_ && !connShut_.load()) Timed([&] { return spd_cancel(conn_); });
        DropConnectionAtExit();
        finished_.store(true);
    }

    void DropConnectionAtExit() {
        SPDConnection* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(connMutex_);
            c = conn_;
            conn_ = nullptr;
        }
        if (c) spd_close(c);
        if (espeakReady_) {
            espeak_Cancel();
            espeak_Terminate();
            espeakReady_ = false;
        }
    }

    const SpeechKitOptions options_;
    std::atomic<Engine> engine_{Engine::Connecting};
    std::atomic<long long> callStarted_{0};  // steady-clock ticks, 0 when idle
    std::atomic<bool> finished_{false};

    // Mailbox; guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    bool interrupt_ = false;
    bool hasText_ = false;
    bool stop_ = false;
    bool quit_ = false;

    // The server connection; guarded by connMutex_ (the worker uses it,
    // the watchdog only shuts its socket).
    std::mutex connMutex_;
    SPDConnection* conn_ = nullptr;
    std::atomic<bool> connShut_{false};

    // Worker only.
    bool espeakReady_ = false;
    bool espeakFailed_ = false;
    Clock::time_point nextAttempt_{};  // no server attempt before this
    std::chrono::milliseconds retryDelay_ = kFirstRetry;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<SpeechKit> CreateSystemSpeechKit(const SpeechKitOptions& options) {
    return std::make_unique<SystemSpeechKit>(options);
}

std::unique_ptr<SpeechKit> CreateSystemSpeechKit() { return CreateSystemSpeechKit(SpeechKitOptions{}); }

}  // namespace tl
