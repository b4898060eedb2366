/*
 * Publishes the player on the session D-Bus at the MPRIS object path and forwards remote commands
 * to the program. A service thread owns a private GLib main context: it connects, registers both
 * interfaces, claims the bus name and runs the loop. Start waits until the name is acquired or
 * lost. Other threads only write state under mutex_ and queue work onto that context: SetState
 * batches changes into one PropertiesChanged signal, and Seeked emits a signal. Method calls and
 * property reads run on the service thread against a copy of the state taken under the lock.
 */
#include "platform/hotkeys/mpris.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace tl::hotkeys {

namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// How long Start waits for the bus name before giving up.
constexpr auto kStartTimeout = std::chrono::seconds(5);

// Interface 0 must be the root interface and 1 the player, because Connect registers them by
// index. Every property is read-only, so no setter is registered.
constexpr char kIntrospection[] = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// GVariant strings must be valid UTF-8.
std::string Valid(const std::string& text) {
    // A null result becomes an empty string.
    gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
    std::string out = valid ? valid : "";
    g_free(valid);
    return out;
}

const char* StatusText(PlaybackStatus s) {
    switch (s) {
        case PlaybackStatus::Playing: return "Playing";
        case PlaybackStatus::Paused: return "Paused";
        default: return "Stopped";
    }
}

// A track with a number gets an object path under kObjectPath; number 7 gives
// /org/mpris/MediaPlayer2/track/7. A negative number means no track and gives the MPRIS NoTrack
// path.
std::string TrackId(const MprisTrack& t) {
    return t.number >= 0 ? std::string(kObjectPath) + "/track/" + std::to_string(t.number)
                         : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
}

std::string UrlOf(const std::string& location) {
    if (location.empty() || location.find("://") != std::string::npos) return Valid(location);
    gchar* uri = g_filename_to_uri(location.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : Valid(location);
    g_free(uri);
    return out;
}

// Always carries a track id. The other fields are added only for a real track, and each only when
// set, so empty strings and zero lengths are left out. The artist is sent as a one-element string
// list.
GVariant* MetadataVariant(const MprisTrack& t) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    const std::string id = TrackId(t);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
    if (t.number >= 0) {
        if (t.lengthUs > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(t.lengthUs));
        if (!t.title.empty())
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(Valid(t.title).c_str()));
        if (!t.artist.empty()) {
            const std::string artist = Valid(t.artist);
            const gchar* artists[] = {artist.c_str(), nullptr};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        }
        if (!t.album.empty())
            g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(Valid(t.album).c_str()));
        if (!t.url.empty())
            g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(UrlOf(t.url).c_str()));
    }
    return g_variant_builder_end(&b);
}

}  // namespace

class MprisService::Impl {
public:
    Impl(std::function<void(MprisAction)> onAction, std::string busName)
        : onAction_(std::move(onAction)), busName_(std::move(busName)) {}

    // QuitLoop is queued on the service context because loop_ belongs to that thread; join then
    // waits for Run's teardown. This also covers a Start that timed out.
    ~Impl() {
        if (thread_.joinable()) {
            g_main_context_invoke(context_, &Impl::QuitLoop, this);
            thread_.join();
        }
        if (context_) g_main_context_unref(context_);
    }

    // Waits up to kStartTimeout for ReportStarted. It comes from the name being acquired, the name
    // being lost before start, or Connect failing. Succeeds only if running_ is still true, which
    // a failed Connect or an early name loss clear.
    bool Start() {
        context_ = g_main_context_new();
        thread_ = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        startCv_.wait_for(lock, kStartTimeout, [this] { return started_; });
        return started_ && running_;
    }

    void OnSetPosition(std::function<void(int64_t)> f) {
        std::lock_guard<std::mutex> lock(mutex_);
        onSetPosition_ = std::move(f);
    }

    void SetMimeTypes(std::vector<std::string> types) {
        std::lock_guard<std::mutex> lock(mutex_);
        mimeTypes_ = std::move(types);
    }

    // The stored position changes at once, so a Position read sees it; the signal is emitted on
    // the service thread. The heap pair carries the arguments, and its destroy notify frees it
    // whether the callback ran or the source was dropped.
    void Seeked(int64_t positionUs) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_.positionUs = positionUs;
        }
        auto* call = new std::pair<Impl*, int64_t>(this, positionUs);
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer user) -> gboolean {
                auto* c = static_cast<std::pair<Impl*, int64_t>*>(user);
                if (c->first->connection_ != nullptr)
                    g_dbus_connection_emit_signal(c->first->connection_, nullptr, kObjectPath, kPlayerInterface,
                                                  "Seeked", g_variant_new("(x)", c->second), nullptr);
                return G_SOURCE_REMOVE;
            },
            call, [](gpointer user) { delete static_cast<std::pair<Impl*, int64_t>*>(user); });
    }

    // Change flags accumulate until Announce sends them, and announceQueued_ keeps at most one
    // Announce queued. A burst of updates therefore gives one signal naming every changed
    // property. A position change alone announces nothing. A change of canSeek re-sends Metadata.
    void SetState(const MprisState& next) {
        bool statusChanged, trackChanged, volumeChanged;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            statusChanged = next.status != state_.status;
            trackChanged = !(next.track == state_.track) || next.canSeek != state_.canSeek;
            volumeChanged = next.volume != state_.volume;
            state_ = next;
            if (!statusChanged && !trackChanged && !volumeChanged) return;
            pendingStatus_ |= statusChanged;
            pendingTrack_ |= trackChanged;
            pendingVolume_ |= volumeChanged;
            if (announceQueued_) return;
            announceQueued_ = true;
        }
        g_main_context_invoke(context_, &Impl::Announce, this);
    }

private:
    // ---- service thread ----

    void Run() {
        // The context is made thread-default before connecting, so GDBus dispatches this
        // connection's callbacks here. On failure ReportStarted is called directly so Start does
        // not wait out its timeout; on success the name callbacks report. Disconnect runs on this
        // thread after the loop ends because the GDBus objects were made here.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        const bool ok = Connect();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = ok;
        }
        if (ok) {
            g_main_loop_run(loop_);
        } else {
            ReportStarted();
        }
        Disconnect();
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        // Drop sources still queued (an announcement after the loop ended).
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    }

    // Opens a connection of its own to the session bus address, and turns exit-on-close off so a
    // lost bus does not end the process. The name is requested without queueing, so an existing
    // owner makes OnNameLost fire at once. An early false leaves partial objects, which Disconnect
    // releases.
    bool Connect() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address == nullptr) return false;
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (connection_ == nullptr) return false;
        g_dbus_connection_set_exit_on_close(connection_, FALSE);

        nodeInfo_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (nodeInfo_ == nullptr) return false;
        static const GDBusInterfaceVTable vtable = {&Impl::OnMethod, &Impl::OnGetProperty, nullptr, {}};
        for (int i = 0; i < 2; ++i) {
            registrations_[i] = g_dbus_connection_register_object(connection_, kObjectPath,
                                                                  nodeInfo_->interfaces[i], &vtable, this,
                                                                  nullptr, nullptr);
            if (registrations_[i] == 0) return false;
        }
        nameId_ = g_bus_own_name_on_connection(connection_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                               &Impl::OnNameAcquired, &Impl::OnNameLost, this, nullptr);
        return true;
    }

    // The name is released, then the objects, then the connection they need; pending messages are
    // flushed before closing.
    void Disconnect() {
        if (nameId_ != 0) g_bus_unown_name(nameId_);
        nameId_ = 0;
        for (guint& r : registrations_) {
            if (r != 0 && connection_) g_dbus_connection_unregister_object(connection_, r);
            r = 0;
        }
        if (connection_) {
            g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
        }
        if (nodeInfo_) g_dbus_node_info_unref(nodeInfo_);
        nodeInfo_ = nullptr;
    }

    void ReportStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        startCv_.notify_all();
    }

    // Acquiring the name releases Start with running_ still true.
    static void OnNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Impl*>(self)->ReportStarted();
    }

    // A name lost after start leaves the loop and the registered objects in place.
    static void OnNameLost(GDBusConnection*, const gchar*, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        bool wasStarted;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            wasStarted = self->started_;
            if (!wasStarted) self->running_ = false;
        }
        // Another player holds the name: give up before we ever served.
        if (!wasStarted) {
            self->ReportStarted();
            g_main_loop_quit(self->loop_);
        }
    }

    // Queued by the destructor; loop_ is null if Run has already torn down.
    static gboolean QuitLoop(gpointer user) {
        auto* self = static_cast<Impl*>(user);
        if (self->loop_) g_main_loop_quit(self->loop_);
        return G_SOURCE_REMOVE;
    }

    // Seek (relative) and SetPosition (absolute, for the current track only).
    void HandleSeek(const std::string& method, GVariant* params) {
        // The callback and state are copied under the lock and used outside it, so the callback
        // may call back into the service, which takes mutex_, without blocking on it.
        std::function<void(int64_t)> setPosition;
        MprisState s;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            setPosition = onSetPosition_;
            s = state_;
        }
        // Ignored without seek support, without a track, or when the length is unknown.
        if (!s.canSeek || s.track.number < 0 || s.track.lengthUs <= 0) return;
        int64_t target = 0;
        if (method == "Seek") {
            gint64 offset = 0;
            g_variant_get(params, "(x)", &offset);
            // Saturating: a hostile offset never overflows.
            if (offset > 0 && s.positionUs > INT64_MAX - offset) target = INT64_MAX;
            else if (offset < 0 && s.positionUs < INT64_MIN - offset) target = 0;
            else target = s.positionUs + offset;
            if (target < 0) target = 0;
            // Seeking past the end acts as Next; e.g. position 170 s, offset +20 s and length 180
            // s give 190 s, so Next.
            if (target > s.track.lengthUs) {
                if (onAction_) onAction_(MprisAction::Next);
                return;
            }
        } else {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(params, "(&ox)", &track, &position);
            // SetPosition for any track but the current one is ignored, as is a position outside 0
            // .. length.
            if (track == nullptr || TrackId(s.track) != track) return;
            if (position < 0 || position > s.track.lengthUs) return;
            target = position;
        }
        if (setPosition) setPosition(target);
    }

    // Maps method names to actions per interface; Seek and SetPosition go to HandleSeek. Every
    // call, known or not, gets an empty reply, and actions run on the service thread.
    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        const std::string m = method;
        std::optional<MprisAction> action;
        if (g_strcmp0(iface, kRootInterface) == 0) {
            if (m == "Raise") action = MprisAction::Raise;
            else if (m == "Quit") action = MprisAction::Quit;
        } else {
            if (m == "PlayPause") action = MprisAction::PlayPause;
            else if (m == "Play") action = MprisAction::Play;
            else if (m == "Pause") action = MprisAction::Pause;
            else if (m == "Stop") action = MprisAction::Stop;
            else if (m == "Previous") action = MprisAction::Previous;
            else if (m == "Next") action = MprisAction::Next;
        }
        if (g_strcmp0(iface, kPlayerInterface) == 0 && (m == "Seek" || m == "SetPosition"))
            self->HandleSeek(m, params);
        // OpenUri is accepted and does nothing (files are opened through
        // the program).
        if (action && self->onAction_) self->onAction_(*action);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Root properties are fixed except SupportedMimeTypes; unknown names return null.
    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                   const gchar* property, GError**, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        const std::string p = property;
        if (g_strcmp0(iface, kRootInterface) == 0) {
            if (p == "CanQuit" || p == "CanRaise") return g_variant_new_boolean(TRUE);
            if (p == "HasTrackList") return g_variant_new_boolean(FALSE);
            if (p == "Identity") return g_variant_new_string("Tunelark");
            if (p == "DesktopEntry") return g_variant_new_string("tunelark");
            if (p == "SupportedUriSchemes") {
                const gchar* schemes[] = {"file", "http", "https", nullptr};
                return g_variant_new_strv(schemes, -1);
            }
            if (p == "SupportedMimeTypes") {
                std::vector<std::string> types;
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    types = self->mimeTypes_;
                }
                std::vector<const gchar*> list;
                for (const std::string& t : types) list.push_back(t.c_str());
                // g_variant_new_strv copies the strings, so the local vector may go away
                // afterwards.
                return g_variant_new_strv(list.data(), gssize(list.size()));
            }
            return nullptr;
        }
        MprisState s;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            s = self->state_;
        }
        if (p == "PlaybackStatus") return g_variant_new_string(StatusText(s.status));
        // Rate is always 1.0, with the minimum and maximum equal to it.
        if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate") return g_variant_new_double(1.0);
        if (p == "Metadata") return MetadataVariant(s.track);
        if (p == "Volume") return g_variant_new_double(s.volume);
        if (p == "Position") return g_variant_new_int64(s.positionUs);
        if (p == "CanSeek") return g_variant_new_boolean(s.canSeek ? TRUE : FALSE);
        if (p == "CanGoNext" || p == "CanGoPrevious" || p == "CanPlay" || p == "CanPause" || p == "CanControl")
            return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    // org.freedesktop.DBus.Properties.PropertiesChanged for what changed.
    static gboolean Announce(gpointer user) {
        auto* self = static_cast<Impl*>(user);
        MprisState s;
        bool status, track, volume;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            s = self->state_;
            status = self->pendingStatus_;
            track = self->pendingTrack_;
            volume = self->pendingVolume_;
            // The copy, the cleared flags and the reset of announceQueued_ happen under one lock,
            // so a SetState after this point queues a new Announce instead of being lost.
            self->pendingStatus_ = self->pendingTrack_ = self->pendingVolume_ = false;
            self->announceQueued_ = false;
        }
        // Without a connection, the pending changes are dropped.
        if (self->connection_ == nullptr) return G_SOURCE_REMOVE;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        if (status) g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(StatusText(s.status)));
        if (track) g_variant_builder_add(&changed, "{sv}", "Metadata", MetadataVariant(s.track));
        if (volume) g_variant_builder_add(&changed, "{sv}", "Volume", g_variant_new_double(s.volume));
        // Nothing is invalidated; changed values are always sent in full.
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        g_dbus_connection_emit_signal(self->connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, &invalidated),
                                      nullptr);
        return G_SOURCE_REMOVE;
    }

    std::function<void(MprisAction)> onAction_;
    std::string busName_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;             // service thread
    GDBusConnection* connection_ = nullptr; // service thread
    GDBusNodeInfo* nodeInfo_ = nullptr;     // service thread
    // Registration ids for the root and player objects; 0 means unregistered.
    guint registrations_[2] = {0, 0};
    guint nameId_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable startCv_;
    // Set once Start may stop waiting.
    bool started_ = false;   // guarded by mutex_
    // False when Connect failed or the name was lost before start.
    bool running_ = false;   // guarded by mutex_
    MprisState state_;       // guarded by mutex_
    std::function<void(int64_t)> onSetPosition_;  // guarded by mutex_
    std::vector<std::string> mimeTypes_;          // guarded by mutex_
    bool pendingStatus_ = false, pendingTrack_ = false, pendingVolume_ = false;  // guarded by mutex_
    bool announceQueued_ = false;  // guarded by mutex_
};

// Returns null without starting a thread when no session bus is found, and null when Start fails.
std::unique_ptr<MprisService> MprisService::Start(std::function<void(MprisAction)> onAction,
                                                  const std::string& busName) {
    if (!SessionBusAvailable()) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(onAction), busName);
    if (!impl->Start()) return nullptr;
    return std::unique_ptr<MprisService>(new MprisService(std::move(impl)));
}

MprisService::MprisService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MprisService::~MprisService() = default;

void MprisService::SetState(const MprisState& state) { impl_->SetState(state); }

void MprisService::OnSetPosition(std::function<void(int64_t)> onSetPosition) {
    impl_->OnSetPosition(std::move(onSetPosition));
}

void MprisService::Seeked(int64_t positionUs) { impl_->Seeked(positionUs); }

void MprisService::SetMimeTypes(std::vector<std::string> mimeTypes) { impl_->SetMimeTypes(std::move(mimeTypes)); }

bool SessionBusAvailable() {
    // A non-empty DBUS_SESSION_BUS_ADDRESS is accepted without checks. Otherwise the socket must
    // exist at $XDG_RUNTIME_DIR/bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat st;
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace tl::hotkeys
