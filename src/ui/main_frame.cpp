#include "ui/main_frame.h"

#include <cctype>
#include <memory>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/dataobj.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/weakref.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include "app/command_table.h"
#include "app/desktop.h"
#include "app/key_help.h"
#include "app/main_window.h"
#include "app/options_model.h"
#include "core/messages.h"
#include "db/bookmark_list.h"
#include "db/song_history_list.h"
#include "app/shell_dialogs.h"
#include "playlist/playlist_manager.h"
#include "settings/settings.h"
#include "ui/accessible_name.h"
#include "ui/bookmarks_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/gtk_function.h"
#include "ui/key_help_dialog.h"
#include "ui/options_dialog.h"
#include "ui/playlist_dialog.h"
#include "ui/popup_menu.h"
#include "ui/podcast_dialog.h"
#include "ui/radio_dialog.h"
#include "ui/scheduler_dialog.h"
#include "scheduler/scheduler_dialog_model.h"
#include "podcasts/podcast_dialog_model.h"
#include "radio/radio_dialog_model.h"
#include "radio/station_edit.h"
#include "ui/youtube_dialog.h"
#include "ui/update_dialog.h"
#include "update/update_download.h"
#include "youtube/youtube_dialog_model.h"
#include "ui/text_dialog.h"
#include "ui/wx_text.h"

namespace tl::ui {

namespace {

wxString W(const std::string& s) { return ToWx(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// Marks a widget as a status bar for screen readers ("read status bar").
void MarkAsStatusBar(wxWindow* window) {
    using GetAccessible = void* (*)(void*);
    using RoleForName = int (*)(const char*);
    using SetRole = void (*)(void*, int);
    auto getAccessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto roleForName = GtkFunction<RoleForName>("atk_role_for_name");
    auto setRole = GtkFunction<SetRole>("atk_object_set_role");
    if (!getAccessible || !roleForName || !setRole || !window->GetHandle()) return;
    const int role = roleForName("statusbar");
    void* accessible = getAccessible(window->GetHandle());
    if (role > 0 && accessible) setRole(accessible, role);
}

// The widget that takes the focus: a list box's or multi-line text
// control's handle is its scrolled window; the view inside is focused.
void* FocusWidget(wxWindow* control) {
    void* target = control->GetHandle();
    using GetChild = void* (*)(void*);
    using IsA = int (*)(void*, unsigned long);
    using ScrolledType = unsigned long (*)();
    auto binChild = GtkFunction<GetChild>("gtk_bin_get_child");
    auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    auto scrolledType = GtkFunction<ScrolledType>("gtk_scrolled_window_get_type");
    if (target && binChild && isA && scrolledType && isA(target, scrolledType())) {
        if (void* child = binChild(target)) target = child;
    }
    return target;
}

// GTK names a message dialog's accessible after its kind ("Error",
// "Information"); screen readers are to read its caption instead. Runs as an
// emission hook of "map" for every widget; only message dialogs are changed.
int NameMessageDialogAfterCaption(void*, unsigned, const void* params, void*) {
    using GetObject = void* (*)(const void*);
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using GetTitle = const char* (*)(void*);
    using GetAccessible = void* (*)(void*);
    using SetName = void (*)(void*, const char*);
    static auto getObject = GtkFunction<GetObject>("g_value_get_object");
    static auto dialogType = GtkFunction<TypeOf>("gtk_message_dialog_get_type");
    static auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    static auto getTitle = GtkFunction<GetTitle>("gtk_window_get_title");
    static auto getAccessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    static auto setName = GtkFunction<SetName>("atk_object_set_name");
    if (!getObject || !dialogType || !isA || !getTitle || !getAccessible || !setName) return 1;
    void* widget = getObject(params);  // the first parameter: the widget being mapped
    if (widget == nullptr || !isA(widget, dialogType())) return 1;
    const char* title = getTitle(widget);
    void* accessible = getAccessible(widget);
    if (title != nullptr && *title != '\0' && accessible != nullptr) setName(accessible, title);
    return 1;  // stay installed
}

void InstallMessageDialogNaming() {
    static bool installed = false;
    if (installed) return;
    using TypeOf = unsigned long (*)();
    using Lookup = unsigned (*)(const char*, unsigned long);
    using AddHook = unsigned long (*)(unsigned, unsigned, int (*)(void*, unsigned, const void*, void*), void*, void*);
    auto widgetType = GtkFunction<TypeOf>("gtk_widget_get_type");
    auto lookup = GtkFunction<Lookup>("g_signal_lookup");
    auto addHook = GtkFunction<AddHook>("g_signal_add_emission_hook");
    if (!widgetType || !lookup || !addHook) return;
    const unsigned mapSignal = lookup("map", widgetType());
    if (mapSignal == 0) return;
    addHook(mapSignal, 0, &NameMessageDialogAfterCaption, nullptr, nullptr);
    installed = true;
}

// The key's character at the first shift level of the layout's groups
// (the unshifted key), from the hardware key code; 0 when none is ASCII.
int UnshiftedKey(unsigned hardwareKeycode) {
    using DefaultDisplay = void* (*)();
    using KeymapFor = void* (*)(void*);
    using Translate = int (*)(void*, unsigned, unsigned, int, unsigned*, int*, int*, unsigned*);
    static auto display = GtkFunction<DefaultDisplay>("gdk_display_get_default");
    static auto keymapFor = GtkFunction<KeymapFor>("gdk_keymap_get_for_display");
    static auto translate = GtkFunction<Translate>("gdk_keymap_translate_keyboard_state");
    if (!display || !keymapFor || !translate || hardwareKeycode == 0) return 0;
    void* keymap = keymapFor(display());
    if (!keymap) return 0;
    // The first group whose key is ASCII: a Latin layout's key even while a
    // Cyrillic or Greek group is active.
    for (int group = 0; group < 4; ++group) {
        unsigned keyval = 0;
        if (!translate(keymap, hardwareKeycode, 0, group, &keyval, nullptr, nullptr, nullptr)) continue;
        if (keyval > 0x20 && keyval < 0x7F) return std::toupper(static_cast<int>(keyval));
    }
    return 0;
}

// The open menu of the menu bar that the keys are for, while the menu bar
// is active (entered with F10: its keys reach this window first); null
// otherwise.
void* ActiveMenu(wxMenuBar* bar) {
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    using Children = void* (*)(void*);
    using FreeList = void (*)(void*);
    using Selected = void* (*)(void*);
    using Submenu = void* (*)(void*);
    using Mapped = int (*)(void*);
    static auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    static auto shellType = GtkFunction<TypeOf>("gtk_menu_shell_get_type");
    static auto containerType = GtkFunction<TypeOf>("gtk_container_get_type");
    static auto children = GtkFunction<Children>("gtk_container_get_children");
    static auto freeList = GtkFunction<FreeList>("g_list_free");
    static auto selected = GtkFunction<Selected>("gtk_menu_shell_get_selected_item");
    static auto submenu = GtkFunction<Submenu>("gtk_menu_item_get_submenu");
    static auto mapped = GtkFunction<Mapped>("gtk_widget_get_mapped");
    if (!isA || !shellType || !containerType || !children || !freeList || !selected || !submenu || !mapped ||
        bar == nullptr || bar->GetHandle() == nullptr)
        return nullptr;
    // The menu bar widget: the handle itself or a child of it.
    void* shell = bar->GetHandle();
    if (!isA(shell, shellType())) {
        struct GList { void* data; GList* next; GList* prev; };
        void* found = nullptr;
        if (isA(shell, containerType())) {
            auto* list = static_cast<GList*>(children(shell));
            for (GList* l = list; l != nullptr && found == nullptr; l = l->next)
                if (isA(l->data, shellType())) found = l->data;
            freeList(list);
        }
        shell = found;
    }
    if (shell == nullptr || selected(shell) == nullptr) return nullptr;
    // Down to the deepest menu that shows.
    for (int depth = 0; depth < 8; ++depth) {
        void* item = selected(shell);
        void* sub = item != nullptr ? submenu(item) : nullptr;
        if (sub == nullptr || !mapped(sub)) break;
        shell = sub;
    }
    return shell;
}

// Hands the key press being handled to `menu`: its key bindings (arrows,
// Return, Escape), else its own handling (an item's access key). A menu
// without a chosen item passes keys up to the menu bar, whose key handler
// is this window's again: such keys end here.
void ForwardKeyToMenu(void* menu) {
    using CurrentEvent = void* (*)();
    using Bindings = int (*)(void*, void*);
    using Send = int (*)(void*, void*);
    using FreeEvent = void (*)(void*);
    using Selected = void* (*)(void*);
    static auto currentEvent = GtkFunction<CurrentEvent>("gtk_get_current_event");
    static auto bindings = GtkFunction<Bindings>("gtk_bindings_activate_event");
    static auto send = GtkFunction<Send>("gtk_widget_event");
    static auto freeEvent = GtkFunction<FreeEvent>("gdk_event_free");
    static auto selected = GtkFunction<Selected>("gtk_menu_shell_get_selected_item");
    static bool forwarding = false;
    if (forwarding || !currentEvent || !bindings || !send || !freeEvent || !selected) return;
    void* event = currentEvent();
    if (event == nullptr) return;
    forwarding = true;
    if (!bindings(menu, event) && selected(menu) != nullptr) send(menu, event);
    forwarding = false;
    freeEvent(event);
}

}  // namespace

int CommandForKey(int unshiftedKey, bool ctrl, bool shift, bool alt) {
    if (unshiftedKey <= 0x20 || unshiftedKey >= 0x7F || alt) return 0;
    const int flags = (ctrl ? wxACCEL_CTRL : 0) | (shift ? wxACCEL_SHIFT : 0);
    for (const AccelEntry& e : AcceleratorEntries()) {
        if (e.flags == flags && e.keyCode == unshiftedKey) return e.command;
    }
    return 0;
}

void SetAccessibleName(wxWindow* control, const wxString& name) {
    ui::SetAccessibleName(control, name.utf8_str().data());
}

namespace {

// A label's access key on a list: the list's view takes the focus, not the
// scrolled window around it (where arrows would do nothing).
int FocusListOnMnemonic(void*, int, void* data) {
    auto* list = static_cast<wxWeakRef<wxListBox>*>(data)->get();
    if (list == nullptr || !list->IsEnabled() || !list->IsShownOnScreen() || list->m_treeview == nullptr) return 0;
    using GrabFocus = void (*)(void*);
    static auto grabFocus = GtkFunction<GrabFocus>("gtk_widget_grab_focus");
    if (!grabFocus) return 0;
    grabFocus(list->m_treeview);
    return 1;  // handled: the label's own activation does not run
}

void DropListRef(void* data, void*) { delete static_cast<wxWeakRef<wxListBox>*>(data); }

}  // namespace

void TieLabel(wxWindow* label, wxWindow* control) {
    using SetMnemonicWidget = void (*)(void*, void*);
    auto setMnemonic = GtkFunction<SetMnemonicWidget>("gtk_label_set_mnemonic_widget");
    if (!setMnemonic || !label->GetHandle() || !control->GetHandle()) return;
    auto* list = dynamic_cast<wxListBox*>(control);
    setMnemonic(label->GetHandle(),
                list != nullptr && list->m_treeview != nullptr ? static_cast<void*>(list->m_treeview) : FocusWidget(control));
    using Connect = unsigned long (*)(void*, const char*, void*, void*, void (*)(void*, void*), int);
    auto connect = GtkFunction<Connect>("g_signal_connect_data");
    if (list != nullptr && connect)
        connect(label->GetHandle(), "mnemonic-activate", reinterpret_cast<void*>(&FocusListOnMnemonic),
                new wxWeakRef<wxListBox>(list), &DropListRef, 0);
    // The relation alone leaves the control's own name empty; screen readers
    // that read names (and AT-SPI dumps) get the label's text.
    SetAccessibleName(control, wxControl::RemoveMnemonics(label->GetLabel()));
}

// A wxTimer that hands its expiry to the main window's handler.
class MainFrame::Timer : public wxTimer {
public:
    explicit Timer(int id) : id_(id) {}
    void Notify() override { MainWindowProc(WM_TIMER, uintptr_t(id_), 0); }

private:
    int id_;
};

// The tray icon: a double click (or a click, as trays on Linux expect)
// restores, the right button opens the tray menu; its items arrive as
// commands of the main window.
class MainFrame::TrayIcon : public wxTaskBarIcon {
public:
    TrayIcon() {
        auto post = [](intptr_t what) {
            return [what](wxTaskBarIconEvent&) { MainWindowProc(WMU_TRAY, 1, what); };
        };
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, post(WM_LBUTTONDBLCLK));
        Bind(wxEVT_TASKBAR_LEFT_UP, post(WM_LBUTTONDBLCLK));
        Bind(wxEVT_TASKBAR_RIGHT_UP, post(WM_RBUTTONUP));
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            const auto it = commands.find(e.GetId());
            if (it != commands.end()) MainWindowProc(WM_COMMAND, uintptr_t(it->second & 0xFFFF), 0);
        });
    }
    std::unique_ptr<wxMenu> menu;
    std::map<int, int> commands;  // the menu's item ids -> commands
};

namespace {

// The wx key code of a key of the command table.
int WxKeyCode(int key) {
    switch (key) {
        case kKeyBack: return WXK_BACK;
        case kKeyTab: return WXK_TAB;
        case kKeyEnter: return WXK_RETURN;
        case kKeyEscape: return WXK_ESCAPE;
        case kKeySpace: return WXK_SPACE;
        case kKeyLeft: return WXK_LEFT;
        case kKeyRight: return WXK_RIGHT;
        case kKeyUp: return WXK_UP;
        case kKeyDown: return WXK_DOWN;
        case kKeyHome: return WXK_HOME;
        case kKeyEnd: return WXK_END;
        case kKeyPageUp: return WXK_PAGEUP;
        case kKeyPageDown: return WXK_PAGEDOWN;
        case kKeyDelete: return WXK_DELETE;
        default: break;
    }
    if (key >= kKeyF1 && key < kKeyF1 + 12) return WXK_F1 + (key - kKeyF1);
    return key;
}

// The command table's key of a wx key code; 0 for none.
int TableKey(int code) {
    switch (code) {
        case WXK_BACK: return kKeyBack;
        case WXK_TAB: return kKeyTab;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: return kKeyEnter;
        case WXK_ESCAPE: return kKeyEscape;
        case WXK_SPACE: return kKeySpace;
        case WXK_LEFT: return kKeyLeft;
        case WXK_RIGHT: return kKeyRight;
        case WXK_UP: return kKeyUp;
        case WXK_DOWN: return kKeyDown;
        case WXK_HOME: return kKeyHome;
        case WXK_END: return kKeyEnd;
        case WXK_PAGEUP: return kKeyPageUp;
        case WXK_PAGEDOWN: return kKeyPageDown;
        case WXK_DELETE: return kKeyDelete;
        default: break;
    }
    if (code >= WXK_F1 && code <= WXK_F12) return kKeyF1 + (code - WXK_F1);
    if (code > 0x20 && code < 0x7F) return std::toupper(code);
    return 0;
}

bool IsModifierKey(int code) {
    return code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_RAW_CONTROL ||
           code == WXK_WINDOWS_LEFT || code == WXK_WINDOWS_RIGHT || code == WXK_MENU || code == WXK_CAPITAL ||
           code == WXK_NUMLOCK;
}

}  // namespace

const std::vector<AccelEntry>& AcceleratorEntries() {
    static const std::vector<AccelEntry> table = [] {
        std::vector<AccelEntry> t;
        for (const KeyBinding& b : KeyBindings()) {
            const int flags = ((b.chord.modifiers & kModCtrl) ? wxACCEL_CTRL : 0) |
                              ((b.chord.modifiers & kModShift) ? wxACCEL_SHIFT : 0) |
                              ((b.chord.modifiers & kModAlt) ? wxACCEL_ALT : 0);
            t.push_back({flags == 0 ? wxACCEL_NORMAL : flags, WxKeyCode(b.chord.key), b.command});
        }
        return t;
    }();
    return table;
}

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, "Tunelark", wxDefaultPosition, wxSize(500, 150)) {
    BuildMenus();
    BuildStatusArea();

    std::vector<wxAcceleratorEntry> entries;
    for (const AccelEntry& e : AcceleratorEntries()) entries.emplace_back(e.flags, e.keyCode, e.command);
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));

    Bind(wxEVT_MENU, &MainFrame::OnMenu, this);
    Bind(wxEVT_MENU_OPEN, &MainFrame::OnMenuOpen, this);

    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &MainFrame::OnIconize, this);
    Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
    InstallMessageDialogNaming();
}

MainFrame::~MainFrame() {
    RemoveTrayIcon();
    for (auto& [id, timer] : timers_) timer->Stop();
    if (Host() == this) SetHost(nullptr);
}

void MainFrame::BuildMenus() {
    // The menus of the command table, in order.
    auto* bar = new wxMenuBar;
    for (const MenuPopup& popup : MainMenu()) {
        auto* menu = new wxMenu;
        for (const MenuEntry& item : popup.items) {
            if (item.command == 0) {
                menu->AppendSeparator();
            } else if (item.command == kRecentFilesSubmenu) {
                recentMenu_ = new wxMenu;
                menu->AppendSubMenu(recentMenu_, item.text);
                SetRecentFilesMenu({});
            } else if (item.checkable) {
                menu->AppendCheckItem(item.command, item.text);
            } else {
                menu->Append(item.command, item.text);
            }
        }
        bar->Append(menu, popup.title);
    }
    SetMenuBar(bar);

    // The menu texts show their shortcuts, but keys are the accelerator
    // table's alone: "Volume Up" shows "Up" while Up adjusts the effect and
    // Ctrl+Up changes the volume. Drop the accelerator groups GTK built
    // from the menu texts so they cannot take keys first.
    using AccelGroups = void* (*)(void*);
    using RemoveGroup = void (*)(void*, void*);
    auto groups = GtkFunction<AccelGroups>("gtk_accel_groups_from_object");
    auto remove = GtkFunction<RemoveGroup>("gtk_window_remove_accel_group");
    if (groups && remove && GetHandle()) {
        struct GSList { void* data; GSList* next; };
        std::vector<void*> found;
        for (auto* l = static_cast<GSList*>(groups(GetHandle())); l; l = l->next) found.push_back(l->data);
        for (void* g : found) remove(GetHandle(), g);
    }
    ShowShortcutTexts();
}

// GTK refuses the plain arrow keys as menu accelerators (and wx drops such
// "\tLeft" texts), so Seek Backward and the others would show no shortcut;
// their labels are given the keys directly.
void MainFrame::ShowShortcutTexts() {
    using GetChild = void* (*)(void*);
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    using SetAccel = void (*)(void*, unsigned, unsigned);
    auto binChild = GtkFunction<GetChild>("gtk_bin_get_child");
    auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    auto labelType = GtkFunction<TypeOf>("gtk_accel_label_get_type");
    auto setAccel = GtkFunction<SetAccel>("gtk_accel_label_set_accel");
    if (!binChild || !isA || !labelType || !setAccel || !GetMenuBar()) return;
    // Command id and the GDK key the menu text names.
    constexpr std::pair<int, unsigned> kArrowItems[] = {
        {205, 0xFF51 /* Left */}, {206, 0xFF53 /* Right */}, {207, 0xFF52 /* Up */}, {208, 0xFF54 /* Down */}};
    for (const auto& [id, keyval] : kArrowItems) {
        wxMenuItem* item = GetMenuBar()->FindItem(id);
        void* label = item && item->GetMenuItem() ? binChild(item->GetMenuItem()) : nullptr;
        if (label && isA(label, labelType())) setAccel(label, keyval, 0);
    }
}

namespace {

// The status area is read on demand ("read status bar"), never as the focus:
// landing on it would read all three fields on every return to the window.
class StatusPanel : public wxPanel {
public:
    explicit StatusPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

// The main window's one focus point, named with a short line (the title and
// the state) that screen readers read on each return to the window.
class FocusPoint : public wxPanel {
public:
    explicit FocusPoint(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }
};

}  // namespace

// Title and state ("Tunelark - song.flac, Playing"): what the focus point reads.
wxString MainFrame::FocusLine() const {
    wxString line = GetTitle();
    wxString state = statusLabels_[2] != nullptr ? statusLabels_[2]->GetLabel() : wxString();
    state = state.BeforeFirst('|').Trim();
    if (!state.empty()) line += ", " + state;
    return line;
}

void MainFrame::BuildStatusArea() {
    focusPoint_ = new FocusPoint(this);
    statusPanel_ = new StatusPanel(this);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // Fields end at 200 and 300 pixels; the last one runs to the edge.
    const int widths[3] = {200, 100, -1};
    for (int i = 0; i < 3; ++i) {
        statusLabels_[i] = new wxStaticText(statusPanel_, wxID_ANY, "", wxDefaultPosition,
                                            wxSize(widths[i] > 0 ? widths[i] : 100, -1),
                                            wxST_NO_AUTORESIZE);
        sizer->Add(statusLabels_[i], widths[i] > 0 ? 0 : 1, wxALIGN_CENTER_VERTICAL);
    }
    statusPanel_->SetSizer(sizer);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(focusPoint_, 1, wxEXPAND);
    outer->Add(statusPanel_, 0, wxEXPAND);
    SetSizer(outer);
    MarkAsStatusBar(statusPanel_);
    // Named as it takes the focus, so a change of track or state does not
    // make screen readers speak over the player's own reports.
    focusPoint_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        SetAccessibleName(focusPoint_, FocusLine());
        event.Skip();
    });
    SetAccessibleName(focusPoint_, FocusLine());
    focusPoint_->SetFocus();
}

wxString MainFrame::StatusField(int part) const {
    return part >= 0 && part < 3 ? statusLabels_[part]->GetLabel() : wxString();
}

void MainFrame::OnMenu(wxCommandEvent& event) {
    MainWindowProc(WM_COMMAND, uintptr_t(event.GetId() & 0xFFFF), 0);
}

void MainFrame::OnMenuOpen(wxMenuEvent& event) {
    SetRecentFilesMenu(TheSettings().recentFiles);
    event.Skip();
}

void MainFrame::OnCharHook(wxKeyEvent& event) {
    // The menu bar entered with F10 gets its keys: Down moves in the menu
    // rather than turning the volume down (neither this table nor the
    // accelerators may take them first).
    if (void* menu = ActiveMenu(GetMenuBar())) {
        ForwardKeyToMenu(menu);
        return;
    }
    // The key describer speaks what a key does instead of doing it.
    if (KeyDescriberOn()) {
        const int code = event.GetKeyCode();
        const int unshifted = UnshiftedKey(event.GetRawKeyFlags());
        const int key = unshifted != 0 ? unshifted : TableKey(code);
        const int mods = (event.ControlDown() ? kModCtrl : 0) | (event.ShiftDown() ? kModShift : 0) |
                         (event.AltDown() ? kModAlt : 0);
        if (key != 0 || IsModifierKey(code)) {
            KeyDescriberTakes(KeyChord{mods, key}, key == 0);
            return;
        }
    }
    // Keys are matched by the key and its modifiers, not by the character
    // the layout produces (Shift+0 is ")" on a US layout).
    const int command = CommandForKey(UnshiftedKey(event.GetRawKeyFlags()), event.ControlDown(), event.ShiftDown(),
                                      event.AltDown());
    if (command == 0) {
        event.Skip();
        return;
    }
    MainWindowProc(WM_COMMAND, uintptr_t(command), 0);
}

void MainFrame::OnClose(wxCloseEvent&) {
    if (closing_) return;
    closing_ = true;
    MainWindowProc(WM_DESTROY, 0, 0);
    SetHost(nullptr);
    for (auto& [id, timer] : timers_) timer->Stop();
    Destroy();
}

void MainFrame::OnIconize(wxIconizeEvent& event) {
    if (event.IsIconized()) MainWindowProc(WM_SIZE, SIZE_MINIMIZED, 0);
    event.Skip();
}

// ---- WindowHost ----

void MainFrame::PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    // Any thread. Runs on the GUI thread's loop; dropped once the window is gone.
    if (wxTheApp == nullptr) return;
    wxTheApp->CallAfter([msg, wParam, lParam] {
        if (Host() != nullptr) MainWindowProc(msg, wParam, lParam);
    });
}

void MainFrame::SetTimer(int id, unsigned intervalMs) {
    std::unique_ptr<Timer>& t = timers_[id];
    if (!t) t = std::make_unique<Timer>(id);
    t->Start(int(std::max(1u, intervalMs)));
}

void MainFrame::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->Stop();
}

int MainFrame::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    long flags = 0;
    switch (style & 0xF) {
        case MB_OKCANCEL: flags = wxOK | wxCANCEL; break;
        case MB_YESNOCANCEL: flags = wxYES_NO | wxCANCEL; break;
        case MB_YESNO: flags = wxYES_NO; break;
        default: flags = wxOK; break;
    }
    switch (style & 0xF0) {
        case MB_ICONERROR: flags |= wxICON_ERROR; break;
        case MB_ICONQUESTION: flags |= wxICON_QUESTION; break;
        case MB_ICONWARNING: flags |= wxICON_WARNING; break;
        case MB_ICONINFORMATION: flags |= wxICON_INFORMATION; break;
        default: break;
    }
    if ((style & MB_DEFBUTTON2) != 0) flags |= (style & 0xF) == MB_YESNO ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    wxMessageDialog dlg(IsShown() ? this : nullptr, W(text), W(caption), flags);
    switch (dlg.ShowModal()) {
        case wxID_OK: return IDOK;
        case wxID_YES: return IDYES;
        case wxID_NO: return IDNO;
        default: return IDCANCEL;
    }
}


int MainFrame::PopupMenu(const std::vector<MenuItem>& items, MenuPlacement placement, const std::string& name) {
    const bool hidden = !IsShown();
    if (hidden) Show();
    Raise();
    wxPoint at = wxDefaultPosition;  // the pointer
    if (placement == MenuPlacement::PointerInWindowElseCorner &&
        !GetScreenRect().Contains(wxGetMousePosition()))
        at = ScreenToClient(GetScreenPosition() + wxPoint(20, 40));
    // A popup opened from the keyboard starts on its first item, so the
    // first Down moves to the second one as on Windows.
    return ShowPopupMenu(this, items, W(name), at);
}

std::vector<std::string> MainFrame::OpenFileDialog(const FileDialogRequest& request) {
    return RunOpenFileDialog(this, request);
}

std::string MainFrame::SaveFileDialog(const FileDialogRequest& request) { return RunSaveFileDialog(this, request); }

std::string MainFrame::FolderDialog(const std::string& title, const std::string& initialDir) {
    wxDirDialog dlg(this, W(title), W(initialDir), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    return dlg.ShowModal() == wxID_OK ? U(dlg.GetPath()) : std::string{};
}

std::optional<std::string> MainFrame::TextDialog(const TextDialogRequest& request) {
    return RunTextDialog(this, request);
}

std::string MainFrame::ClipboardText() {
    std::string text;
    wxClipboardLocker lock;
    if (!lock) return text;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = U(data.GetText());
    }
    return text;
}

std::vector<std::string> MainFrame::ClipboardFiles() {
    std::vector<std::string> out;
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_FILENAME)) return out;
    wxFileDataObject data;
    if (!wxTheClipboard->GetData(data)) return out;
    for (const wxString& f : data.GetFilenames()) out.push_back(U(f));
    return out;
}

bool MainFrame::SetClipboardText(const std::string& text) {
    wxClipboardLocker lock;
    if (!lock) return false;
    return wxTheClipboard->SetData(new wxTextDataObject(W(text)));
}

void MainFrame::SetStatusText(int part, const std::string& text) {
    if (part < 0 || part > 2) return;
    const wxString t = W(text);
    // Screen readers announce every change: only real changes are made.
    if (statusLabels_[part]->GetLabel() != t) statusLabels_[part]->SetLabel(t);
}

void MainFrame::SetTitle(const std::string& title) {
    const wxString t = W(title);
    if (GetTitle() != t) wxFrame::SetTitle(t);
}

void MainFrame::CheckMenuItem(int id, bool checked) {
    if (wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr)
        if (item->IsCheckable()) item->Check(checked);
}

void MainFrame::SetRecentFilesMenu(const std::vector<std::string>& paths) {
    if (recentMenu_ == nullptr) return;
    while (recentMenu_->GetMenuItemCount() > 0)
        recentMenu_->Destroy(recentMenu_->FindItemByPosition(0));
    const std::vector<std::string> texts = RecentMenuTexts(paths);
    if (texts.empty()) {
        recentMenu_->Append(wxID_ANY, "(Empty)")->Enable(false);
        return;
    }
    for (size_t i = 0; i < texts.size(); ++i) recentMenu_->Append(6000 + int(i), W(texts[i]));
}

int MainFrame::ShowDialog(int dialogId) {
    if (dialogId == kOptionsDialogId) return ShowOptionsDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kKeyHelpDialogId) return ShowKeyHelpDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kPlaylistDialogId) return ShowPlaylistDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kBookmarksDialogId) return ShowBookmarksDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kSongHistoryDialogId) return ShowSongHistoryDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kRadioDialogId) return RunRadioDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kPodcastDialogId) return RunPodcastDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kSchedulerDialogId) return ShowSchedulerDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == update::kUpdateProgressDialogId) return ShowUpdateProgressDialog(this) == wxID_OK ? IDOK : IDCANCEL;
    if (dialogId == kYouTubeDialogId) {
        ShowYouTubeWindow(this);  // modeless: returns at once
        return IDOK;
    }
    if (dialogId == kStationDialogId && PendingStationEdit() != nullptr)
        return RunStationDialog(this, *PendingStationEdit()) ? IDOK : IDCANCEL;
    return IDCANCEL;
}

bool MainFrame::DialogExists(int dialogId) {
    if (dialogId == kRadioDialogId) return RadioDialogExists();
    if (dialogId == kPodcastDialogId) return PodcastDialogExists();
    if (dialogId == kYouTubeDialogId) return YouTubeWindowExists();
    return dialogId == kPlaylistDialogId && PlaylistDialogExists();
}

void MainFrame::PostToDialog(int dialogId, unsigned msg) {
    if (dialogId == kPlaylistDialogId) PostToPlaylistDialog(msg);
    if (dialogId == kRadioDialogId) PostToRadioDialog(msg);
}

void MainFrame::BringToFront() {
    if (!IsShown()) Show();
    if (IsIconized()) Iconize(false);
    Raise();
    // A box or dialog waiting for an answer comes up above the window.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = wxDynamicCast(w, wxDialog); dialog != nullptr && dialog->IsModal()) dialog->Raise();
}

bool MainFrame::IsVisible() { return IsShown(); }

void MainFrame::Close() { wxFrame::Close(); }

bool MainFrame::AddTrayIcon() {
    if (tray_ != nullptr) return true;
    if (!wxTaskBarIcon::IsAvailable()) return false;
    tray_ = new TrayIcon;
    if (!tray_->SetIcon(wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(32, 32)), "Tunelark")) {
        tray_->Destroy();
        tray_ = nullptr;
        return false;
    }
    return true;
}

void MainFrame::RemoveTrayIcon() {
    if (tray_ == nullptr) return;
    tray_->RemoveIcon();
    tray_->Destroy();
    tray_ = nullptr;
}

void MainFrame::HideWindow() { Hide(); }

void MainFrame::ShowTrayMenu(const std::vector<MenuItem>& items) {
    if (tray_ == nullptr) return;
    // Kept until the next popup: the toolkit may show it after this returns.
    tray_->menu = std::make_unique<wxMenu>();
    tray_->commands.clear();
    FillPopupMenu(*tray_->menu, items, tray_->commands);
    tray_->PopupMenu(tray_->menu.get());
}

}  // namespace tl::ui
