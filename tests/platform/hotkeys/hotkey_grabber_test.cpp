// Global hotkeys on a real X server (the test runs under Xvfb): keys are
// pressed with xdotool while a window of another X client has the focus.
#include "platform/hotkeys/hotkey_grabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "fixtures/audio_fixtures.h"
#include "platform/hotkeys/virtual_keys.h"

// Last: Xlib defines macros (None, Status) that clash with other headers.
#include <X11/Xlib.h>

namespace tl::hotkeys {
namespace {

using namespace std::chrono_literals;

// Ids the grabber reported, from its thread.
class Presses {
public:
    void Add(int id) {
        std::lock_guard<std::mutex> lock(m_);
        ids_.push_back(id);
        cv_.notify_all();
    }
    // The next reported id, -1 when none came in time.
    int Next(std::chrono::milliseconds wait = 3000ms) {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, wait, [this] { return !ids_.empty(); })) return -1;
        const int id = ids_.front();
        ids_.pop_front();
        return id;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int> ids_;
};

void Press(const std::string& keys) { ASSERT_EQ(test::RunTool({"xdotool", "key", keys}), 0) << keys; }

// Another X client with a focused window that listens for key presses.
class OtherClient {
public:
    OtherClient() : display(XOpenDisplay(nullptr)) {
        if (display == nullptr) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask);
        XMapRaised(display, window);
        XSync(display, False);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    // Presses of the key with this keysym that reached the window.
    int PressesOf(KeySym keysym) {
        int n = 0;
        XSync(display, False);
        XEvent e;
        const KeyCode code = XKeysymToKeycode(display, keysym);
        while (XCheckWindowEvent(display, window, KeyPressMask, &e))
            if (e.xkey.keycode == code) ++n;
        return n;
    }
    Display* display;
    Window window = 0;
};

// Xvfb resets itself when its last client leaves, and refuses connections
// meanwhile: one connection stays open for the whole program.
class KeepServer : public ::testing::Environment {
public:
    void SetUp() override { display_ = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

private:
    Display* display_ = nullptr;
};
const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

class GrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        grabber = X11HotkeyGrabber::Open([this](int id) { presses.Add(id); });
        ASSERT_NE(grabber, nullptr) << "no X display";
        ASSERT_NE(other.display, nullptr);
    }
    Presses presses;
    OtherClient other;
    std::unique_ptr<X11HotkeyGrabber> grabber;
};

TEST_F(GrabberTest, HotkeyFiresWhileAnotherClientHasTheFocusAndThatClientNeverSeesIt) {
    ASSERT_TRUE(grabber->Register(7, MOD_CONTROL | MOD_ALT, 'P'));
    Press("ctrl+alt+p");
    EXPECT_EQ(presses.Next(), 7);
    EXPECT_EQ(other.PressesOf('p'), 0);

    // Other combinations still reach the focused window.
    Press("ctrl+alt+o");
    EXPECT_EQ(presses.Next(300ms), -1);
    EXPECT_EQ(other.PressesOf('o'), 1);
}

TEST_F(GrabberTest, CapsLockDoesNotStopAHotkey) {
    ASSERT_TRUE(grabber->Register(3, MOD_SHIFT | MOD_CONTROL, 'K'));
    Press("Caps_Lock");
    Press("ctrl+shift+k");
    Press("Caps_Lock");
    EXPECT_EQ(presses.Next(), 3);
}

TEST_F(GrabberTest, UnregisteredAndReplacedCombinationsStopFiring) {
    ASSERT_TRUE(grabber->Register(1, MOD_ALT, VirtualKeyOfKeysym(0xFFC2)));  // F5
    ASSERT_TRUE(grabber->Register(1, MOD_ALT, 'J'));  // the same id moves to Alt+J
    Press("alt+F5");
    EXPECT_EQ(presses.Next(300ms), -1);
    Press("alt+j");
    EXPECT_EQ(presses.Next(), 1);
    grabber->Unregister(1);
    grabber->Unregister(99);  // unknown: nothing happens
    Press("alt+j");
    EXPECT_EQ(presses.Next(300ms), -1);
}

TEST_F(GrabberTest, CombinationHeldByAnotherClientIsRefusedUntilReleased) {
    const KeyCode q = XKeysymToKeycode(other.display, 'q');
    const Window root = DefaultRootWindow(other.display);
    XGrabKey(other.display, q, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other.display, False);

    EXPECT_FALSE(grabber->Register(5, MOD_CONTROL | MOD_ALT, 'Q'));
    // Our own other grabs are unaffected by the refusal.
    EXPECT_TRUE(grabber->Register(6, MOD_CONTROL | MOD_ALT, 'W'));

    XUngrabKey(other.display, q, ControlMask | Mod1Mask, root);
    XSync(other.display, False);
    EXPECT_TRUE(grabber->Register(5, MOD_CONTROL | MOD_ALT, 'Q'));
    Press("ctrl+alt+q");
    EXPECT_EQ(presses.Next(), 5);
}

TEST_F(GrabberTest, MediaKeysAndCodesWithoutAKey) {
    ASSERT_TRUE(grabber->Register(32512, 0, VK_MEDIA_PLAY_PAUSE));
    ASSERT_TRUE(grabber->Register(32515, 0, VK_MEDIA_NEXT_TRACK));
    Press("XF86AudioNext");
    EXPECT_EQ(presses.Next(), 32515);
    Press("XF86AudioPlay");
    EXPECT_EQ(presses.Next(), 32512);
    EXPECT_FALSE(grabber->Register(8, MOD_CONTROL, 0));
    EXPECT_FALSE(grabber->Register(9, MOD_CONTROL, 0xFF));
    EXPECT_FALSE(grabber->Register(10, MOD_CONTROL, 4000000000u));
}

TEST(GrabberOpen, NoDisplayGivesNoGrabber) {
    EXPECT_EQ(X11HotkeyGrabber::Open([](int) {}, "unix:/nonexistent-display:99"), nullptr);
}

// ---- the key table ----

TEST(VirtualKeys, CodesMapToKeysAndBack) {
    struct Case {
        unsigned vk;
        const char* name;
    };
    const Case cases[] = {
        {'A', "A"}, {'Z', "Z"}, {'0', "0"}, {0x70, "F1"}, {0x87, "F24"}, {0x60, "Num 0"}, {0x69, "Num 9"},
        {0x20, "Space"}, {0x21, "Page Up"}, {0x2E, "Delete"}, {0xBC, ","}, {0xDB, "["},
        {VK_MEDIA_STOP, "Stop"}, {0xAF, "Volume Up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VirtualKeyName(c.vk), c.name);
        const std::vector<unsigned long> syms = KeysymsOfVirtualKey(c.vk);
        ASSERT_FALSE(syms.empty());
        EXPECT_EQ(VirtualKeyOfKeysym(syms.front()), c.vk);
    }
    EXPECT_EQ(VirtualKeyOfKeysym('p'), unsigned('P'));  // either letter case
    EXPECT_EQ(VirtualKeyName(0xFF), "0xFF");
    EXPECT_EQ(VirtualKeyName(0x07), "0x07");
    EXPECT_TRUE(KeysymsOfVirtualKey(0xFF).empty());
    EXPECT_EQ(KeysymsOfVirtualKey(VK_MEDIA_PLAY_PAUSE).size(), 2u);
    EXPECT_EQ(VirtualKeyOfKeysym(0x0123), 0u);  // a keysym with no code
}

TEST(VirtualKeys, HardwareKeysReadTheLayoutsFirstLevel) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode one = XKeysymToKeycode(d, '1');
    const KeyCode shift = XKeysymToKeycode(d, 0xFFE1);  // Shift_L
    EXPECT_EQ(VirtualKeyOfKeycode(d, one), unsigned('1'));
    EXPECT_FALSE(IsModifierKeycode(d, one));
    EXPECT_TRUE(IsModifierKeycode(d, shift));
    EXPECT_EQ(VirtualKeyOfKeycode(nullptr, one), 0u);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace tl::hotkeys
