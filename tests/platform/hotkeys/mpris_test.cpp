// The MPRIS2 service on a private session bus (its own dbus-daemon):
// methods called with dbus-send, properties read and change signals
// received by a GDBus client.
#include "platform/hotkeys/mpris.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "fixtures/audio_fixtures.h"

namespace tl::hotkeys {
namespace {

using namespace std::chrono_literals;

// These are the bus name the service claims, the object path it exports, and the player interface.
constexpr char kName[] = "org.mpris.MediaPlayer2.tunelark";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";

// A session bus of our own for the whole test program.
class PrivateBus : public ::testing::Environment {
public:
    // dbus-daemon forks and prints the bus address and then its pid on descriptor 1, which `out`
    // captures in that order.
    void SetUp() override {
        std::string out;
        ASSERT_EQ(test::RunTool({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, &out), 0);
        std::istringstream in(out);
        std::string address;
        in >> address >> pid_;
        ASSERT_FALSE(address.empty());
        // Every later connection in the program, whether the service, dbus-send or Client, finds
        // this bus through this variable.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        // The daemon is killed only if a pid was actually parsed.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }

private:
    pid_t pid_ = 0;
};
// Registration at static initialisation makes the bus exist before the first test runs.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Queues actions from the service callback, which may run on another thread. `Next` waits up to 3
// s and gives nullopt if none arrives.
class Actions {
public:
    void Add(MprisAction a) {
        std::lock_guard<std::mutex> lock(m_);
        seen_.push_back(a);
        cv_.notify_all();
    }
    std::optional<MprisAction> Next() {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, 3s, [this] { return !seen_.empty(); })) return std::nullopt;
        const MprisAction a = seen_.front();
        seen_.pop_front();
        return a;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<MprisAction> seen_;
};

// With --print-reply, dbus-send waits for the answer, so its exit status reflects whether the call
// succeeded. NoSuchMethod below is expected to exit nonzero.
int Send(const std::string& interface, const std::string& method) {
    return test::RunTool({"dbus-send", "--session", "--print-reply", std::string("--dest=") + kName, kPath,
                          interface + "." + method});
}

// A client connection of the test's own.
class Client {
public:
    // Connects to the private bus address and registers as a message-bus client. On failure `bus_`
    // stays null.
    Client() {
        bus_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    // The subscription is dropped before the connection closes, and signal parameters that were
    // never consumed are released.
    ~Client() {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        for (GVariant* v : changes_) g_variant_unref(v);
    }
    // Reads one property through org.freedesktop.DBus.Properties.Get with a 3000 ms timeout. It
    // returns the unwrapped value, which the caller must unref, or null on error.
    GVariant* Get(const char* interface, const char* property) {
        GVariant* reply = g_dbus_connection_call_sync(bus_, kName, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply == nullptr) return nullptr;
        GVariant* value = nullptr;
        // The "(v)" format hands out its own reference to the inner value, so the reply can be
        // released right away.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    // Returns "" when the property could not be read.
    std::string GetString(const char* property) {
        GVariant* v = Get(kPlayer, property);
        std::string s = v ? g_variant_get_string(v, nullptr) : "";
        if (v) g_variant_unref(v);
        return s;
    }
    void Subscribe() {
        // Listens to PropertiesChanged from any sender on kPath only.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
                // The parameters are referenced because GDBus drops its own reference after the
                // callback. No lock is taken because delivery happens inside
                // g_main_context_iteration, on the thread calling NextChange.
                static_cast<Client*>(self)->changes_.push_back(g_variant_ref(params));
            },
            this, nullptr);
    }
    // The changed-properties dictionary of the next signal, or null.
    GVariant* NextChange(std::chrono::milliseconds wait = 3000ms) {
        // The deadline bounds the whole wait, not each iteration.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (changes_.empty() && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
        if (changes_.empty()) return nullptr;
        GVariant* params = changes_.front();
        changes_.pop_front();
        // The PropertiesChanged body is (interface, changed dict, invalidated list). Child 1 is
        // the dict, which the caller then owns.
        GVariant* dict = g_variant_get_child_value(params, 1);
        g_variant_unref(params);
        return dict;
    }

private:
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::deque<GVariant*> changes_;
};

std::string Lookup(GVariant* dict, const char* key) {
    GVariant* v = g_variant_lookup_value(dict, key, nullptr);
    if (v == nullptr) return "<none>";
    std::string s;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
        s = g_variant_get_string(v, nullptr);
    } else {
        gchar* text = g_variant_print(v, FALSE);
        s = text;
        g_free(text);
    }
    g_variant_unref(v);
    return s;
}

TEST(Mpris, MethodsReachThePlayerAsActions) {
    Actions actions;
    // The service has to stay alive through the loop; each method call becomes one queued action.
    auto service = MprisService::Start([&](MprisAction a) { actions.Add(a); });
    ASSERT_NE(service, nullptr);
    struct Case {
        const char* interface;
        const char* method;
        MprisAction action;
    };
    const Case cases[] = {
        {kPlayer, "PlayPause", MprisAction::PlayPause}, {kPlayer, "Play", MprisAction::Play},
        {kPlayer, "Pause", MprisAction::Pause},         {kPlayer, "Stop", MprisAction::Stop},
        {kPlayer, "Previous", MprisAction::Previous},   {kPlayer, "Next", MprisAction::Next},
        {"org.mpris.MediaPlayer2", "Raise", MprisAction::Raise},
        {"org.mpris.MediaPlayer2", "Quit", MprisAction::Quit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(Send(c.interface, c.method), 0);
        // Actions arrive one per call, in call order.
        EXPECT_EQ(actions.Next(), c.action);
    }
    // An unknown method is answered with an error, so dbus-send fails.
    EXPECT_NE(Send(kPlayer, "NoSuchMethod"), 0);
}

TEST(Mpris, PropertiesFollowTheStateAndChangesAreAnnounced) {
    auto service = MprisService::Start([](MprisAction) {});
    ASSERT_NE(service, nullptr);
    Client client;
    // Subscribing before SetState ensures the first announcement is not missed.
    client.Subscribe();
    // Before any SetState the status is Stopped.
    EXPECT_EQ(client.GetString("PlaybackStatus"), "Stopped");

    MprisState state;
    state.status = PlaybackStatus::Playing;
    state.track.number = 2;
    state.track.title = "Caf\xE9 Song";  // not UTF-8: repaired, never rejected
    state.track.artist = "Band";
    // The path comes back as a file URI with the space percent-escaped.
    state.track.url = "/music/a b.mp3";
    // Microseconds, i.e. 90 s.
    state.track.lengthUs = 90'000'000;
    state.volume = 0.5;
    service->SetState(state);

    GVariant* changed = client.NextChange();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Lookup(changed, "PlaybackStatus"), "Playing");
    GVariant* metadata = g_variant_lookup_value(changed, "Metadata", nullptr);
    ASSERT_NE(metadata, nullptr);
    // The invalid byte 0xE9 is replaced by U+FFFD.
    EXPECT_EQ(Lookup(metadata, "xesam:title"), "Caf\uFFFD Song");
    // The artist is exported as a list of strings.
    EXPECT_EQ(Lookup(metadata, "xesam:artist"), "['Band']");
    EXPECT_EQ(Lookup(metadata, "xesam:url"), "file:///music/a%20b.mp3");
    // The track id is an object path built from the track number.
    EXPECT_EQ(Lookup(metadata, "mpris:trackid"), "/org/mpris/MediaPlayer2/track/2");
    EXPECT_EQ(Lookup(metadata, "mpris:length"), "90000000");
    g_variant_unref(metadata);
    EXPECT_EQ(Lookup(changed, "Volume"), "0.5");
    g_variant_unref(changed);
    EXPECT_EQ(client.GetString("PlaybackStatus"), "Playing");

    // The same state again announces nothing; a pause announces the status alone.
    service->SetState(state);
    state.status = PlaybackStatus::Paused;
    state.positionUs = 5'000'000;  // read on request only
    service->SetState(state);
    // Of the last two SetState calls, only the pause produces a signal, and that signal carries
    // only the status.
    changed = client.NextChange();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Lookup(changed, "PlaybackStatus"), "Paused");
    EXPECT_EQ(Lookup(changed, "Metadata"), "<none>");
    g_variant_unref(changed);
    // No further signal arrives within 500 ms, so neither the repeated state nor the position
    // change was announced.
    EXPECT_EQ(client.NextChange(500ms), nullptr);
    // Position is answered from the last state, here 5 s.
    GVariant* position = client.Get(kPlayer, "Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(g_variant_get_int64(position), 5'000'000);
    g_variant_unref(position);

    GVariant* identity = client.Get("org.mpris.MediaPlayer2", "Identity");
    ASSERT_NE(identity, nullptr);
    EXPECT_STREQ(g_variant_get_string(identity, nullptr), "Tunelark");
    g_variant_unref(identity);
}

// Appends arguments in dbus-send's typed form, such as "int64:…" or "objpath:…".
int SendWith(const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {"dbus-send", "--session", "--print-reply", std::string("--dest=") + kName, kPath,
                                    std::string(kPlayer) + "." + method};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return test::RunTool(cmd);
}

// Same queue as Actions, for positions sent to the OnSetPosition callback.
class Positions {
public:
    void Add(int64_t us) {
        std::lock_guard<std::mutex> lock(m_);
        seen_.push_back(us);
        cv_.notify_all();
    }
    std::optional<int64_t> Next(std::chrono::milliseconds wait = 3000ms) {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, wait, [this] { return !seen_.empty(); })) return std::nullopt;
        const int64_t us = seen_.front();
        seen_.pop_front();
        return us;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int64_t> seen_;
};

// Seek and SetPosition reach the player as positions within the track while
// it can seek; the rest is ignored as MPRIS asks.
TEST(Mpris, SeekingFilesAndTheirMimeTypes) {
    Actions actions;
    Positions positions;
    auto service = MprisService::Start([&](MprisAction a) { actions.Add(a); });
    ASSERT_NE(service, nullptr);
    // Seek targets arrive through this callback, separate from the actions.
    service->OnSetPosition([&](int64_t us) { positions.Add(us); });
    service->SetMimeTypes({"audio/mpeg", "audio/flac"});
    Client client;

    MprisState state;
    state.status = PlaybackStatus::Playing;
    state.track.number = 0;
    state.track.title = "Tone";
    state.track.lengthUs = 60'000'000;
    // The state is at 10 s of a 60 s track.
    state.positionUs = 10'000'000;
    // Not seekable yet (a live stream): nothing goes through.
    service->SetState(state);
    GVariant* can = client.Get(kPlayer, "CanSeek");
    ASSERT_NE(can, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(can));
    g_variant_unref(can);
    // The call itself still succeeds, but no position is delivered; a short wait suffices because
    // nothing is expected.
    EXPECT_EQ(SendWith("Seek", {"int64:5000000"}), 0);
    EXPECT_EQ(positions.Next(300ms), std::nullopt);

    state.canSeek = true;
    service->SetState(state);
    can = client.Get(kPlayer, "CanSeek");
    ASSERT_NE(can, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(can));
    g_variant_unref(can);

    struct Case {
        const char* method;
        std::vector<std::string> args;
        std::optional<int64_t> want;
    };
    // Seek is relative to 10 s: +5 s gives 15 s, and -30 s or the most negative offset clamps to
    // 0. SetPosition is absolute and applies only to track/0 (track number 0) within 0…60 s.
    const Case cases[] = {
        {"Seek", {"int64:5000000"}, 15'000'000},
        {"Seek", {"int64:-30000000"}, 0},  // before the start: the start
        {"Seek", {"int64:-9223372036854775807"}, 0},
        {"SetPosition", {"objpath:/org/mpris/MediaPlayer2/track/0", "int64:42000000"}, 42'000'000},
        {"SetPosition", {"objpath:/org/mpris/MediaPlayer2/track/7", "int64:42000000"}, std::nullopt},  // other track
        {"SetPosition", {"objpath:/org/mpris/MediaPlayer2/track/0", "int64:61000000"}, std::nullopt},  // past the end
        {"SetPosition", {"objpath:/org/mpris/MediaPlayer2/track/0", "int64:-1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.back());
        EXPECT_EQ(SendWith(c.method, c.args), 0);
        // Cases that expect nothing wait only 300 ms.
        EXPECT_EQ(positions.Next(c.want ? 3000ms : 300ms), c.want);
    }
    // A seek past the end goes to the next track.
    EXPECT_EQ(SendWith("Seek", {"int64:9223372036854775807"}), 0);
    // A seek past the end asks for the next track instead of delivering a position.
    EXPECT_EQ(actions.Next(), MprisAction::Next);
    EXPECT_EQ(positions.Next(300ms), std::nullopt);

    // Seeked: Position answers the new place at once.
    service->Seeked(42'000'000);
    // Polls Position for up to 50 × 20 ms, about one second, before the final check.
    for (int i = 0; i < 50; ++i) {
        GVariant* p = client.Get(kPlayer, "Position");
        const int64_t at = p ? g_variant_get_int64(p) : -1;
        if (p) g_variant_unref(p);
        if (at == 42'000'000) break;
        g_usleep(20000);
    }
    GVariant* position = client.Get(kPlayer, "Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(g_variant_get_int64(position), 42'000'000);
    g_variant_unref(position);

    GVariant* types = client.Get("org.mpris.MediaPlayer2", "SupportedMimeTypes");
    ASSERT_NE(types, nullptr);
    gchar* text = g_variant_print(types, FALSE);
    // The MIME types read back in the order they were given.
    EXPECT_STREQ(text, "['audio/mpeg', 'audio/flac']");
    g_free(text);
    g_variant_unref(types);
}

TEST(Mpris, NameHeldByAnotherPlayerGivesNoService) {
    auto first = MprisService::Start([](MprisAction) {});
    ASSERT_NE(first, nullptr);
    // The first service still owns the bus name, so a second Start gives null.
    EXPECT_EQ(MprisService::Start([](MprisAction) {}), nullptr);
    // Stopping the first service releases the name, so Start succeeds again.
    first.reset();
    EXPECT_NE(MprisService::Start([](MprisAction) {}), nullptr);  // released on stop
}

}  // namespace
}  // namespace tl::hotkeys
