#pragma once
// System-wide key combinations. The player registers a combination under an
// id; when the user presses it, whichever program has the focus, the
// grabber reports that id.
//
// X11HotkeyGrabber grabs the key on the root window of its own X
// connection (XGrabKey), once for each state of CapsLock and NumLock, so
// the lock keys never stop a hotkey. A combination another client already
// grabbed is refused (the X server answers BadAccess) and Register returns
// false.
//
// Threads: Register and Unregister from one thread (the GUI thread); they
// wait for the grabber's thread, which owns the X connection. The hotkey
// callback runs on the grabber's thread.

#include <functional>
#include <memory>
#include <string>

namespace tl::hotkeys {

// What the player registers global hotkeys through.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    // modifiers: MOD_ bits; vk: virtual-key code (virtual_keys.h). False
    // when the combination cannot be had: taken by another program, a code
    // with no key on this keyboard, or no display. Registering an id again
    // replaces its combination.
    virtual bool Register(int id, unsigned modifiers, unsigned vk) = 0;
    // Releases the id's combination; an unknown id does nothing.
    virtual void Unregister(int id) = 0;
};

class X11HotkeyGrabber : public HotkeyBackend {
public:
    // Opens its own connection to `displayName` (empty: $DISPLAY) and starts
    // its thread. Null when no X display can be opened.
    static std::unique_ptr<X11HotkeyGrabber> Open(std::function<void(int id)> onHotkey,
                                                  const std::string& displayName = {});
    ~X11HotkeyGrabber() override;

    bool Register(int id, unsigned modifiers, unsigned vk) override;
    void Unregister(int id) override;

    class Impl;

private:
    explicit X11HotkeyGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The virtual key of a hardware key code on `display` (an X Display*), read
// from the keyboard layout's first group and level, so the same physical
// key gives the same code whatever the layout and modifiers; 0 when the
// key has none. Used by key-capture fields. Thread of the display's owner.
unsigned VirtualKeyOfKeycode(void* display, unsigned keycode);
// The hardware key is a modifier (Shift, Ctrl, Alt, Win) on `display`.
bool IsModifierKeycode(void* display, unsigned keycode);

}  // namespace tl::hotkeys
