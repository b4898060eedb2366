#pragma once
// A scripted window host for tests: records what the core shows, answers
// dialogs from queues, and keeps posted messages until the test pumps them.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace tl::test {

struct PostedMessage {
    unsigned msg;
    uintptr_t wParam;
    intptr_t lParam;
};

struct ShownMessageBox {
    std::string text;
    std::string caption;
    unsigned style;
};

class FakeHost : public WindowHost {
public:
    // ---- scripted answers (consumed front first; defaults when empty) ----
    std::deque<int> messageBoxAnswers;                      // default IDOK
    std::deque<int> popupAnswers;                           // default 0
    std::deque<std::vector<std::string>> openFileAnswers;   // default: cancel
    std::deque<std::string> saveFileAnswers;                // default: cancel
    std::deque<std::string> folderAnswers;                  // default: cancel
    std::deque<std::optional<std::string>> textAnswers;     // default: cancel

    // ---- what the core did ----
    std::vector<ShownMessageBox> messageBoxes;
    std::vector<std::vector<MenuItem>> popups;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<TextDialogRequest> textDialogs;
    std::map<int, unsigned> timers;  // running timers: id -> interval
    std::string status[3];
    std::string title = "Tunelark";
    std::map<int, bool> checks;
    std::vector<std::string> recentMenu;
    std::string clipboardText;
    std::vector<std::string> clipboardFiles;
    int bringToFrontCount = 0;
    bool visible = true;
    bool closed = false;
    // Runs inside MessageBox, as the messages a box's modal loop handles do
    // (keys, files handed over by a second start).
    std::function<void()> whileMessageBoxShown;

    void PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({msg, wParam, lParam});
    }
    void SetTimer(int id, unsigned intervalMs) override { timers[id] = intervalMs; }
    void KillTimer(int id) override { timers.erase(id); }
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
        messageBoxes.push_back({text, caption, style});
        if (whileMessageBoxShown) whileMessageBoxShown();
        return Take(messageBoxAnswers, IDOK);
    }
    std::vector<MenuPlacement> popupPlacements;
    std::vector<std::string> popupNames;
    int PopupMenu(const std::vector<MenuItem>& items, MenuPlacement placement, const std::string& name) override {
        popups.push_back(items);
        popupNames.push_back(name);
        popupPlacements.push_back(placement);
        return Take(popupAnswers, 0);
    }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) override {
        fileDialogs.push_back(request);
        return Take(openFileAnswers, std::vector<std::string>{});
    }
    std::string SaveFileDialog(const FileDialogRequest& request) override {
        fileDialogs.push_back(request);
        return Take(saveFileAnswers, std::string{});
    }
    std::vector<std::string> folderStarts;  // initial folder of each folder dialog
    std::string FolderDialog(const std::string&, const std::string& initialDir) override {
        folderStarts.push_back(initialDir);
        return Take(folderAnswers, std::string{});
    }
    std::optional<std::string> TextDialog(const TextDialogRequest& request) override {
        textDialogs.push_back(request);
        return Take(textAnswers, std::optional<std::string>{});
    }
    std::string ClipboardText() override { return clipboardText; }
    std::vector<std::string> ClipboardFiles() override { return clipboardFiles; }
    bool SetClipboardText(const std::string& text) override {
        clipboardText = text;
        return true;
    }
    void SetStatusText(int part, const std::string& text) override {
        if (part >= 0 && part < 3) status[part] = text;
    }
    void SetTitle(const std::string& t) override { title = t; }
    void CheckMenuItem(int id, bool checked) override { checks[id] = checked; }
    void SetRecentFilesMenu(const std::vector<std::string>& paths) override { recentMenu = paths; }
    std::vector<int> dialogsShown;
    std::vector<std::pair<int, unsigned>> dialogMessages;
    std::map<int, bool> openDialogs;  // tests mark a dialog as existing
    int ShowDialog(int dialogId) override {
        dialogsShown.push_back(dialogId);
        return IDCANCEL;
    }
    bool DialogExists(int dialogId) override { return openDialogs[dialogId]; }
    void PostToDialog(int dialogId, unsigned msg) override { dialogMessages.push_back({dialogId, msg}); }
    void BringToFront() override {
        ++bringToFrontCount;
        visible = true;
    }
    bool IsVisible() override { return visible; }
    void Close() override { closed = true; }
    bool trayAvailable = true;  // the desktop has a tray
    bool trayShown = false;
    std::vector<std::vector<MenuItem>> trayMenus;
    bool AddTrayIcon() override { return trayShown = trayAvailable; }
    void RemoveTrayIcon() override { trayShown = false; }
    void HideWindow() override { visible = false; }
    void ShowTrayMenu(const std::vector<MenuItem>& items) override { trayMenus.push_back(items); }

    // Takes every queued message (also those posted while handling) and
    // hands each to `handler`, in order. Returns how many were handled.
    int Pump(const std::function<void(const PostedMessage&)>& handler) {
        int handled = 0;
        for (;;) {
            PostedMessage m;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) return handled;
                m = queue_.front();
                queue_.pop_front();
            }
            handler(m);
            ++handled;
        }
    }
    std::vector<PostedMessage> Drain() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<PostedMessage> out(queue_.begin(), queue_.end());
        queue_.clear();
        return out;
    }

private:
    template <class T>
    static T Take(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
    std::mutex mutex_;
    std::deque<PostedMessage> queue_;
};

// Installs a FakeHost as the main window's host for the life of the object.
class ScopedFakeHost {
public:
    ScopedFakeHost() { SetHost(&host); }
    ~ScopedFakeHost() { SetHost(nullptr); }
    FakeHost host;
};

}  // namespace tl::test
