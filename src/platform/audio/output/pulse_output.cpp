/*
 * Plays the mixer through a PulseAudio server using libpulse's threaded main loop. One PulseClient
 * connection, built on first use and never destroyed, keeps a live list of sinks from subscription
 * events and is shared by every PulseOutput. Each PulseOutput connects a float stream that starts
 * corked and is filled on the libpulse thread from Mixer::RenderReady, driven by the server's
 * write requests and a one-shot timer; its cork state follows Hold and Rest. State used by both
 * the calling threads and the libpulse thread is guarded by the main loop's lock, and Connect must
 * succeed before a stream is opened.
 */
#include "platform/audio/output/pulse_output.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/audio/decode/decoder.h"
#include "platform/audio/mix/denormals.h"

namespace tl::audio {

namespace {

// 20 ms: after a write pass that came up short while a channel is active, the timer is rearmed
// this far ahead instead of waiting for the server's next request.
constexpr pa_usec_t kRetryUsec = 20 * PA_USEC_PER_MSEC;  // a channel plays but had nothing ready

// The connection to the server, shared by the sink list and the stream.
class PulseClient {
public:
    ~PulseClient() { Close(); }

    // True once connected; tries again when the connection failed or broke.
    bool Connect() {
        // Only Connect takes this mutex; the libpulse lock is held just long enough to read the
        // context state.
        std::lock_guard guard(connectMutex_);
        if (loop_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
            const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
            pa_threaded_mainloop_unlock(loop_);
            if (ready) return true;
            // A broken or failed connection is torn down completely and rebuilt below.
            Close();
        }
        const auto now = std::chrono::steady_clock::now();
        // After any attempt, a new one starts only two seconds later, so frequent callers get a
        // quick false while no server answers; the very first attempt always runs.
        if (tried_ && now - lastTry_ < std::chrono::seconds(2)) return false;
        tried_ = true;
        lastTry_ = now;
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return false;
        pa_threaded_mainloop_set_name(loop_, "pulse");
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tunelark");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tunelark");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tunelark", props);
        pa_proplist_free(props);
        if (context_ == nullptr) {
            Close();
            return false;
        }
        // OnState only signals the loop, which wakes the wait below on each state change.
        pa_context_set_state_callback(context_, &PulseClient::OnState, this);
        pa_context_set_subscribe_callback(context_, &PulseClient::OnEvent, this);
        // NOAUTOSPAWN: no server is started for us; when none runs, the connection fails and
        // Connect returns false.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            Close();
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        // pa_threaded_mainloop_wait releases the lock while it sleeps, so the libpulse thread can
        // advance the context until it is READY or has failed.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
            pa_threaded_mainloop_wait(loop_);
        }
        bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        if (ready) {
            // Sink events from now on reach OnEvent, which reads the whole list again.
            Unref(pa_context_subscribe(context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK),
                                       nullptr, nullptr));
            // The first list is there before anyone asks for it.
            pa_operation* op = pa_context_get_sink_info_list(context_, &PulseClient::OnSink, this);
            while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
            if (op != nullptr) pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
        // The failed connection is closed only after the lock is released.
        if (!ready) Close();
        return ready;
    }

    // A copy of the sinks that were in the last complete listing; sinks that vanished stay in
    // sinks_ with present false.
    std::vector<PulseSink> Sinks() {
        std::lock_guard lock(sinksMutex_);
        std::vector<PulseSink> present;
        for (const Known& k : sinks_)
            if (k.present) present.push_back(k.sink);
        return present;
    }

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }

    static void Unref(pa_operation* op) {
        if (op != nullptr) pa_operation_unref(op);
    }

private:
    // Entries are never removed: present reflects the last finished listing, while seen collects
    // the listing in progress.
    struct Known {
        PulseSink sink;
        bool present;
        bool seen;  // in the listing now being gathered
    };

    // Each pointer is checked, so this also tears down a half-built connection; the loop thread is
    // stopped before the context is disconnected and unreferenced.
    void Close() {
        if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_ != nullptr) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    static void OnState(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseClient*>(user)->loop_, 0);
    }

    // A sink came, went or changed: the whole list is read again.
    static void OnEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* user) {
        // Only sink events cause a new listing.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK) return;
        // The answer arrives through OnSink; the operation handle is not needed and is released at
        // once.
        Unref(pa_context_get_sink_info_list(c, &PulseClient::OnSink, user));
    }

    // Called once per sink, then once with eol set. Example: a listing of A and B, then one of A
    // alone; after the second eol, B has present false and drops out of Sinks().
    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* self = static_cast<PulseClient*>(user);
        {
            std::lock_guard lock(self->sinksMutex_);
            if (eol != 0) {
                for (Known& k : self->sinks_) {
                    k.present = k.seen;
                    k.seen = false;
                }
            } else if (info != nullptr && info->name != nullptr) {
                const std::string name = info->name;
                const std::string description = info->description != nullptr ? info->description : name;
                auto it = std::find_if(self->sinks_.begin(), self->sinks_.end(),
                                       [&](const Known& k) { return k.sink.name == name; });
                if (it == self->sinks_.end()) {
                    // A new sink enters with present false and seen true, so it shows up only once
                    // its listing ends.
                    self->sinks_.push_back({{name, description}, false, true});
                } else {
                    it->sink.description = description;
                    it->seen = true;
                }
            }
        }
        // Wakes Connect, which waits for the first listing.
        if (eol != 0) pa_threaded_mainloop_signal(self->loop_, 0);
    }

    std::mutex connectMutex_;  // serialises Connect
    bool tried_ = false;
    std::chrono::steady_clock::time_point lastTry_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::mutex sinksMutex_;  // guards sinks_ (libpulse thread writes, callers read)
    std::vector<Known> sinks_;
};

// Never destroyed: an output still open at exit keeps using it.
PulseClient& Client() {
    // Allocated and never freed, so no static destructor tears down the connection under an open
    // stream.
    static PulseClient* client = new PulseClient;
    return *client;
}

class PulseOutput final : public OutputDevice {
public:
    // The client must already be connected: its loop is copied here and used for every lock.
    PulseOutput(PulseClient& client, Mixer& mixer)
        : client_(client), loop_(client.Loop()), mixer_(mixer),
          frameBytes_(static_cast<size_t>(mixer.Chans()) * sizeof(float)) {}

    // The callbacks are cleared under the lock before disconnecting, so libpulse no longer calls
    // into this object once it is gone.
    ~PulseOutput() override {
        pa_threaded_mainloop_lock(loop_);
        if (timer_ != nullptr) {
            pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
            timer_ = nullptr;
        }
        if (stream_ != nullptr) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    bool Open(const std::string& sink) {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = static_cast<uint32_t>(mixer_.Rate());
        sampleFormat.channels = static_cast<uint8_t>(mixer_.Chans());
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_buffer_attr attr{};
        // -1 leaves the maximum to the server; the target length holds kPulseHeldMs of audio.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPulseHeldMs * PA_USEC_PER_MSEC, &sampleFormat));
        // The server asks for more once about a quarter has been played:
        // few wakeups, and the queue never runs low.
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kPulseHeldMs * PA_USEC_PER_MSEC / 4, &sampleFormat));
        // Sound starts as soon as a little is there (after a flush or a
        // start), not once the whole queue is full.
        attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &sampleFormat));
        attr.fragsize = static_cast<uint32_t>(-1);

        pa_threaded_mainloop_lock(loop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Tunelark");
        stream_ = pa_stream_new_with_proplist(client_.Context(), "Tunelark", &sampleFormat, &map, props);
        pa_proplist_free(props);
        bool ok = stream_ != nullptr;
        if (ok) {
            pa_stream_set_state_callback(stream_, &PulseOutput::OnState, this);
            pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
            // Starting corked means nothing plays until Hold(false) and Wake both uncork. The
            // timing flags let pa_stream_get_latency give an interpolated value without a round
            // trip to the server.
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
            ok = pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                            nullptr) == 0;
        }
        // Waits with the lock released until the stream is READY or has failed; OnState signals on
        // each change.
        while (ok) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) ok = false;
            else pa_threaded_mainloop_wait(loop_);
        }
        // Created disarmed (PA_USEC_INVALID); Kick and WriteReady arm it.
        if (ok) timer_ = pa_context_rttime_new(client_.Context(), PA_USEC_INVALID, &PulseOutput::OnTimer, this);
        // Matches PA_STREAM_START_CORKED; it is set even when the open failed.
        corked_ = true;
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    // True when no stream exists or it has left READY, for example when its sink or the server
    // went away.
    bool Lost() const override {
        pa_threaded_mainloop_lock(loop_);
        const bool lost = stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        return lost;
    }

    // At rest the stream stays corked with whatever it holds: no wakeups,
    // and a paused track resumes with nothing lost.
    void Rest() override {
        pa_threaded_mainloop_lock(loop_);
        resting_ = true;
        ApplyCork();
        pa_threaded_mainloop_unlock(loop_);
    }

    bool Wake() override {
        pa_threaded_mainloop_lock(loop_);
        resting_ = false;
        ApplyCork();
        const bool ok = stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    bool Resting() const override {
        pa_threaded_mainloop_lock(loop_);
        const bool resting = resting_;
        pa_threaded_mainloop_unlock(loop_);
        return resting;
    }

    // After the server's queue is dropped, the queued count is reset to zero and a write pass is
    // asked for, so new audio follows at once.
    void Flush() override {
        pa_threaded_mainloop_lock(loop_);
        if (Ready()) {
            PulseClient::Unref(pa_stream_flush(stream_, nullptr, nullptr));
            mixer_.SetQueued(0, !corked_);
            Kick();
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    void Hold(bool held) override {
        pa_threaded_mainloop_lock(loop_);
        held_ = held;
        ApplyCork();
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    bool Ready() const { return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY; }

    // Lock held.
    void ApplyCork() {
        // Corked while either held or resting: Hold(false) during a rest keeps the stream corked
        // until Wake.
        const bool cork = held_ || resting_;
        if (!Ready() || cork == corked_) return;
        corked_ = cork;
        // The queue estimate is frozen at its value now; with running false, QueuedNow stops
        // shrinking it while corked.
        mixer_.SetQueued(mixer_.QueuedNow(), !cork);
        PulseClient::Unref(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
        if (!cork) Kick();
    }

    // Lock held: a write pass on the libpulse thread as soon as it can.
    void Kick() {
        // Fires the timer at once, so WriteReady runs on the libpulse thread.
        if (timer_ != nullptr) pa_context_rttime_restart(client_.Context(), timer_, pa_rtclock_now());
    }

    // libpulse thread, lock held.
    void WriteReady() {
        if (!Ready() || corked_) return;
        // libpulse returns (size_t)-1 on error.
        size_t want = pa_stream_writable_size(stream_);
        if (want == static_cast<size_t>(-1)) return;
        bool short_ = false;
        // Loops until less than one frame is wanted; begin_write may hand out a smaller buffer
        // than asked for.
        while (want >= frameBytes_) {
            void* data = nullptr;
            size_t bytes = want;
            if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) return;
            const long frames = static_cast<long>(bytes / frameBytes_);
            const long got = mixer_.RenderReady(static_cast<float*>(data), frames);
            // No channel had anything ready: the buffer is given back unwritten.
            if (got <= 0) {
                pa_stream_cancel_write(stream_);
                short_ = true;
                break;
            }
            // Only the rendered frames are written; fewer than asked means the channels ran dry.
            pa_stream_write(stream_, data, static_cast<size_t>(got) * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
            want -= static_cast<size_t>(got) * frameBytes_;
            if (got < frames) {
                short_ = true;
                break;
            }
        }
        pa_usec_t latency = 0;
        int negative = 0;
        // Latency becomes frames: 100000 us at 48000 Hz is 4800 frames. A negative latency counts
        // as an empty queue.
        if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
            mixer_.SetQueued(negative != 0 ? 0 : static_cast<long>(latency * mixer_.Rate() / PA_USEC_PER_SEC), true);
        // A channel plays but had less than the server asked for (a stall, or
        // a start before the first fill): look again shortly.
        if (short_ && mixer_.AnyActive() && timer_ != nullptr)
            pa_context_rttime_restart(client_.Context(), timer_, pa_rtclock_now() + kRetryUsec);
    }

    // Only turns on flush-to-zero, once per thread; the loop thread already got its name in
    // Connect.
    static void NameThisThread() {
        thread_local bool named = false;
        if (!named) {
            EnableFlushToZero();
            named = true;
        }
    }

    static void OnWrite(pa_stream*, size_t, void* user) {
        NameThisThread();
        static_cast<PulseOutput*>(user)->WriteReady();
    }

    static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        NameThisThread();
        auto* self = static_cast<PulseOutput*>(user);
        // The timer is one-shot: it is disarmed first, and WriteReady may arm it again.
        pa_context_rttime_restart(self->client_.Context(), self->timer_, PA_USEC_INVALID);
        self->WriteReady();
    }

    static void OnState(pa_stream*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput*>(user)->loop_, 0);
    }

    PulseClient& client_;
    pa_threaded_mainloop* const loop_;
    Mixer& mixer_;
    const size_t frameBytes_;
    // guarded by the libpulse lock
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    // Starts held, so a fresh stream stays corked until Hold(false).
    bool held_ = true;
    bool resting_ = false;
    bool corked_ = true;
};

}  // namespace

// Connecting may block on the first attempt until the server answers and the first sink list has
// arrived.
bool PulseAvailable() { return Client().Connect(); }

std::vector<PulseSink> ListPulseSinks() {
    if (!Client().Connect()) return {};
    return Client().Sinks();
}

// On failure the thread's error is set; a stream that failed to open is disconnected by the
// destructor when out goes out of scope.
std::unique_ptr<OutputDevice> OpenPulseOutput(const std::string& sink, Mixer& mixer) {
    if (!Client().Connect()) {
        SetError(BASS_ERROR_DRIVER);
        return nullptr;
    }
    auto out = std::make_unique<PulseOutput>(Client(), mixer);
    if (!out->Open(sink)) {
        SetError(BASS_ERROR_DRIVER);
        return nullptr;
    }
    return out;
}

}  // namespace tl::audio
