#pragma once
// The format add-ons: which are loaded and the report of the "Loaded
// Plugins" command. LoadPlugins and PluginReport are declared in
// audio_engine.h. GUI thread only.

#include <string>
#include <vector>

namespace tl {

// The add-on file names, in load order.
const std::vector<std::string>& PluginNames();

// LoadPlugins for an executable folder `dir` (no trailing "/"): each add-on
// from dir/lib, else from dir, appended to loadedPlugins or failedPlugins.
void LoadPluginsFrom(const std::string& dir);

}  // namespace tl
