/*
 * Loads a fixed list of BASS format add-ons and reports which of them loaded. LoadPluginsFrom
 * tries each name first in dir/lib and then in dir. It appends the name to the engine's
 * loadedPlugins or failedPlugins, and PluginReport later joins those two lists into two lines.
 */
#include "audio/engine/plugins_report.h"

#include "audio/engine/audio_engine.h"
#include "platform/paths/paths.h"

namespace tl {

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
    // An empty list reads "(none)"; otherwise the names are joined with ", " in list order.
    if (names.empty()) return "(none)";
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

const std::vector<std::string>& PluginNames() {
    static const std::vector<std::string> names = {
        "bassflac.so", "bassopus.so", "basswma.so",  "basswv.so",  "bassape.so",  "bassalac.so",
        "bassmidi.so", "basscd.so",   "bassdsd.so",  "basshls.so", "bassmix.so",  "bass_aac.so",
    };
    return names;
}

void LoadPluginsFrom(const std::string& dir) {
    AudioEngine& engine = TheEngine();
    for (const std::string& name : PluginNames()) {
        // lib/ first, then beside the executable itself.
        HPLUGIN plugin = BASS_PluginLoad(paths::Join(paths::Join(dir, "lib"), name).c_str(), BASS_UNICODE);
        // The plain folder is tried only when the lib/ load failed. Neither list is cleared first,
        // so a second call appends every name again.
        if (plugin == 0) plugin = BASS_PluginLoad(paths::Join(dir, name).c_str(), BASS_UNICODE);
        (plugin != 0 ? engine.loadedPlugins : engine.failedPlugins).push_back(name);
    }
}

void LoadPlugins() { LoadPluginsFrom(paths::ExecutableDir()); }

std::string PluginReport() {
    const AudioEngine& engine = TheEngine();
    // Example: one loaded add-on and no failures gives "Loaded: bassflac.so\nFailed: (none)".
    return "Loaded: " + JoinNames(engine.loadedPlugins) + "\nFailed: " + JoinNames(engine.failedPlugins);
}

}  // namespace tl
