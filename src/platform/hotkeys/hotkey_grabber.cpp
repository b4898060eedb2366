/*
 * Grabs global key combinations on the X root window through a dedicated X connection and a thread
 * that owns it. Register and Unregister hand a job to that thread through Call. Call queues the
 * job, wakes the thread through a self-pipe and waits for the result. Run executes queued jobs,
 * dispatches pending X events, then sleeps in poll on the X socket and the pipe. Each combination
 * is grabbed once per CapsLock/NumLock state, and a process-wide error handler turns BadAccess on
 * this connection into a refused grab.
 */
#include "platform/hotkeys/hotkey_grabber.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/hotkeys/virtual_keys.h"

namespace tl::hotkeys {

namespace {

// How long Register and Unregister wait for the grabber's thread.
constexpr auto kRequestTimeout = std::chrono::seconds(3);
// Only these bits count when matching a key press, so lock keys and other state bits in the event
// are ignored.
constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// ---- the X error handler (process-wide, installed once) ----
//
// Errors on our own connections are recorded, never fatal; every other
// connection's errors (the toolkit's) go to the handler that was there
// before. A BadAccess after XGrabKey means another client holds the key.

std::mutex g_displaysMutex;
// Connections opened by grabbers; OnXError checks membership to tell their errors from the
// toolkit's.
std::set<Display*> g_ourDisplays;  // guarded by g_displaysMutex
XErrorHandler g_previousHandler = nullptr;
// Per thread: the XSync in GrabCode delivers the error through the handler on the calling thread,
// which then reads the flag.
thread_local bool t_badAccess = false;

// Returns 0 so Xlib carries on; with no previous handler, foreign errors are dropped too.
int OnXError(Display* display, XErrorEvent* event) {
    bool ours;
    {
        std::lock_guard<std::mutex> lock(g_displaysMutex);
        ours = g_ourDisplays.count(display) != 0;
    }
    if (ours) {
        if (event->error_code == BadAccess) t_badAccess = true;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

void InstallErrorHandler() {
    static std::once_flag once;
    // XSetErrorHandler returns the handler it replaces, which is kept for chaining; installing
    // twice would make OnXError its own predecessor.
    std::call_once(once, [] { g_previousHandler = XSetErrorHandler(&OnXError); });
}

// Alt maps to Mod1 and Win to Mod4; bits outside the four MOD_ flags are dropped.
unsigned XModifiers(unsigned mods) {
    unsigned x = 0;
    if (mods & MOD_ALT) x |= Mod1Mask;
    if (mods & MOD_CONTROL) x |= ControlMask;
    if (mods & MOD_SHIFT) x |= ShiftMask;
    if (mods & MOD_WIN) x |= Mod4Mask;
    return x;
}

}  // namespace

// Every X call runs on thread_, and bindings_ is touched only there, so Grab, Release and Regrab
// take no lock. Other threads reach it only through Call and Stop, which share mutex_ with Run.
class X11HotkeyGrabber::Impl {
public:
    Impl(Display* display, std::function<void(int)> onHotkey)
        : display_(display), root_(DefaultRootWindow(display)), onHotkey_(std::move(onHotkey)) {}

    // Stop joins the thread before the display is closed, so no X call runs during the close. The
    // display leaves the set first, so OnXError no longer treats it as one of ours.
    ~Impl() {
        Stop();
        {
            std::lock_guard<std::mutex> lock(g_displaysMutex);
            g_ourDisplays.erase(display_);
        }
        XCloseDisplay(display_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
    }

    // The pipe is non-blocking, so Wake never blocks and Run's drain loop ends when the pipe is
    // empty. The display is registered before the thread starts, so its first grab errors are
    // caught. Returns false only when the pipe cannot be made.
    bool Start() {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        {
            std::lock_guard<std::mutex> lock(g_displaysMutex);
            g_ourDisplays.insert(display_);
        }
        numLockMask_ = FindNumLockMask();
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // Runs `job` on the grabber's thread and waits for its result.
    bool Call(std::function<bool()> job) {
        // The task is shared because the queued lambda can outlive this call when the wait times
        // out.
        auto task = std::make_shared<std::packaged_task<bool()>>(std::move(job));
        std::future<bool> result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // After Stop, jobs are refused at once instead of waiting out the timeout.
            if (stopping_) return false;
            jobs_.push_back([task] { (*task)(); });
        }
        Wake();
        // On timeout this returns false while the job stays queued and may still run later.
        if (result.wait_for(kRequestTimeout) != std::future_status::ready) return false;
        return result.get();
    }

    // Any earlier binding of the id is released first, so registering again replaces it. A virtual
    // key may map to several keysyms; only key codes whose grab succeeded are kept. The binding is
    // stored if at least one succeeded. Returns false when no keysym has a key on this keyboard or
    // every grab was refused.
    bool Grab(int id, unsigned mods, unsigned vk) {
        Release(id);
        Binding binding{XModifiers(mods), vk, {}};
        bool any = false;
        for (unsigned long keysym : KeysymsOfVirtualKey(vk)) {
            const KeyCode code = XKeysymToKeycode(display_, keysym);
            if (code == 0) continue;
            if (GrabCode(code, binding.xmods)) {
                binding.codes.push_back(code);
                any = true;
            }
        }
        if (any) bindings_[id] = binding;
        return any;
    }

    void Release(int id) {
        auto it = bindings_.find(id);
        if (it == bindings_.end()) return;
        for (KeyCode code : it->second.codes) UngrabCode(code, it->second.xmods);
        bindings_.erase(it);
        // XSync makes the ungrabs reach the server before the caller continues.
        XSync(display_, False);
    }

private:
    struct Binding {
        unsigned xmods;
        unsigned vk;
        std::vector<KeyCode> codes;
    };

    // X matches modifier state exactly, so the grab is repeated for no lock, CapsLock, NumLock and
    // both; otherwise a hotkey fails while a lock is on.
    std::vector<unsigned> LockVariants() const {
        return {0u, unsigned(LockMask), numLockMask_, unsigned(LockMask) | numLockMask_};
    }

    // The flag is reset, all four grabs are issued, and XSync collects their errors. Any BadAccess
    // undoes all four, so no partial grab remains.
    bool GrabCode(KeyCode code, unsigned xmods) {
        t_badAccess = false;
        for (unsigned lock : LockVariants())
            XGrabKey(display_, code, xmods | lock, root_, False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        if (!t_badAccess) return true;
        // Another client holds the key in some lock state: give back ours.
        UngrabCode(code, xmods);
        XSync(display_, False);
        t_badAccess = false;
        return false;
    }

    void UngrabCode(KeyCode code, unsigned xmods) {
        for (unsigned lock : LockVariants()) XUngrabKey(display_, code, xmods | lock, root_);
    }

    // Finds which of the eight modifier slots holds the NumLock key code; the last match wins.
    // Falls back to Mod2Mask when there is no map, no NumLock key, or no slot holds it.
    unsigned FindNumLockMask() const {
        unsigned mask = 0;
        XModifierKeymap* map = XGetModifierMapping(display_);
        if (map == nullptr) return Mod2Mask;
        const KeyCode numLock = XKeysymToKeycode(display_, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock != 0; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
        XFreeModifiermap(map);
        return mask != 0 ? mask : unsigned(Mod2Mask);
    }

    // The keyboard mapping changed: grab every combination on its new key.
    void Regrab() {
        // Bindings are moved out first, so Grab's Release finds nothing and each id is grabbed
        // from scratch; ids whose regrab fails are dropped. The NumLock mask is re-read because a
        // modifier change can move it. X masks are turned back into MOD_ bits because Grab takes
        // those.
        std::map<int, Binding> old;
        old.swap(bindings_);
        for (auto& [id, b] : old)
            for (KeyCode code : b.codes) UngrabCode(code, b.xmods);
        XSync(display_, False);
        numLockMask_ = FindNumLockMask();
        for (auto& [id, b] : old) {
            unsigned mods = 0;
            if (b.xmods & Mod1Mask) mods |= MOD_ALT;
            if (b.xmods & ControlMask) mods |= MOD_CONTROL;
            if (b.xmods & ShiftMask) mods |= MOD_SHIFT;
            if (b.xmods & Mod4Mask) mods |= MOD_WIN;
            Grab(id, mods, b.vk);
        }
    }

    void Wake() {
        const char c = 1;
        // A failed write is ignored; a full pipe already wakes poll.
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }

    // Run still runs the jobs queued before stopping_ was set, then leaves its loop and releases
    // every grab on its own thread.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        Wake();
        if (thread_.joinable()) thread_.join();
    }

    void HandleEvent(XEvent& event) {
        if (event.type == MappingNotify) {
            // Updates Xlib's cached keycode table before Regrab looks up codes again.
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) Regrab();
            return;
        }
        if (event.type != KeyPress) return;
        const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
        // Example: Ctrl+Shift+F5 with NumLock on arrives as Control|Shift|Mod2; masking leaves
        // Control|Shift, which matches the binding's xmods.
        const unsigned state = event.xkey.state & kModifierMask;
        for (const auto& [id, b] : bindings_) {
            if (b.xmods != state) continue;
            for (KeyCode c : b.codes) {
                if (c == code) {
                    // Runs on this thread; only the first matching binding fires.
                    onHotkey_(id);
                    return;
                }
            }
        }
    }

    // Each turn runs jobs before events, so a request is not held up by input. XPending drains
    // events Xlib has already buffered, which poll on the socket would not see. After stopping,
    // this thread releases the grabs itself because it owns the connection.
    void Run() {
        const int xfd = ConnectionNumber(display_);
        for (;;) {
            std::deque<std::function<void()>> jobs;
            bool stopping;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs.swap(jobs_);
                stopping = stopping_;
            }
            for (auto& job : jobs) job();
            if (stopping) break;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                HandleEvent(event);
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, restarts the turn.
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                char buf[64];
                while (::read(wake_[0], buf, sizeof buf) > 0) {
                }
            }
        }
        for (auto& [id, b] : bindings_)
            for (KeyCode code : b.codes) UngrabCode(code, b.xmods);
        bindings_.clear();
        XSync(display_, False);
    }

    Display* display_;
    Window root_;
    std::function<void(int)> onHotkey_;
    unsigned numLockMask_ = Mod2Mask;
    std::map<int, Binding> bindings_;  // grabber's thread only
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                    // guarded by mutex_
};

// The error handler is installed before the connection exists, so no error on it is missed. If
// Start fails, the Impl destructor closes the display.
std::unique_ptr<X11HotkeyGrabber> X11HotkeyGrabber::Open(std::function<void(int id)> onHotkey,
                                                         const std::string& displayName) {
    InstallErrorHandler();
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return nullptr;
    auto impl = std::make_unique<Impl>(display, std::move(onHotkey));
    if (!impl->Start()) return nullptr;
    return std::unique_ptr<X11HotkeyGrabber>(new X11HotkeyGrabber(std::move(impl)));
}

X11HotkeyGrabber::X11HotkeyGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11HotkeyGrabber::~X11HotkeyGrabber() = default;

// False also when the thread is stopping or the wait times out.
bool X11HotkeyGrabber::Register(int id, unsigned modifiers, unsigned vk) {
    Impl* impl = impl_.get();
    return impl->Call([impl, id, modifiers, vk] { return impl->Grab(id, modifiers, vk); });
}

void X11HotkeyGrabber::Unregister(int id) {
    Impl* impl = impl_.get();
    // The result is ignored: an unknown id and a timeout both leave nothing to report.
    impl->Call([impl, id] {
        impl->Release(id);
        return true;
    });
}

unsigned VirtualKeyOfKeycode(void* display, unsigned keycode) {
    // Codes above 255 do not fit a KeyCode and give 0.
    if (display == nullptr || keycode > 255) return 0;
    const KeySym sym = XkbKeycodeToKeysym(static_cast<Display*>(display), KeyCode(keycode), 0, 0);
    return sym == NoSymbol ? 0 : VirtualKeyOfKeysym(sym);
}

bool IsModifierKeycode(void* display, unsigned keycode) {
    if (display == nullptr || keycode > 255) return false;
    return IsModifierKeysym(XkbKeycodeToKeysym(static_cast<Display*>(display), KeyCode(keycode), 0, 0));
}

}  // namespace tl::hotkeys
