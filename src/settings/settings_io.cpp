// Loading and saving the settings file as a whole, with the effect state.

#include "settings/settings.h"

#include <charconv>
#include <cmath>
#include <string>

#include "audio/effects/effect_params.h"
#include "platform/ini/ini.h"

namespace tl {
namespace {

// DSPEffects switch keys by group 0 ... 7.
const char* const kDspKeys[kDspGroupCount] = {"Reverb",       "Echo",         "EQ",          "Compressor",
                                              "StereoWidth",  "CenterCancel", "Convolution", "SpatialAudio"};

// The file as it is now; an unreadable file gives an empty document and
// false, so a save never replaces a file it could not read.
bool LoadDocument(ini::Document& d) {
    // Resolves the path on first use, so callers need not run ResolveSettingsPath first; the
    // result of Load is passed on.
    if (SettingsPath().empty()) ResolveSettingsPath();
    return d.Load(SettingsPath());
}

// Same format as the settings writer uses: fixed notation with the given decimals, no locale, and
// "0" on error.
std::string Fixed(double v, int decimals) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

void WriteEffectSections(ini::Document& d) {
    for (int group = 0; group < kDspGroupCount; ++group) {
        // Each switch is written as 1 or 0 from the live effect state; ConvolutionIR is written
        // right after the Convolution switch, taken from the settings record.
        d.WriteString("DSPEffects", kDspKeys[group], IsEffectGroupEnabled(group) ? "1" : "0");
        if (group == kGroupConvolution) d.WriteString("DSPEffects", "ConvolutionIR", TheSettings().convolutionIR);
    }
    for (int id = kParamReverbMix; id < kParamCount; ++id) {
        // Every parameter from kParamReverbMix on gets two decimals and kParamDx8HfRatio gets
        // three, so 0.5 is written as "0.50".
        d.WriteString("DSPParams", kEffectParams[static_cast<std::size_t>(id)].key,
                      Fixed(GetParamValue(id), id == kParamDx8HfRatio ? 3 : 2));
    }
}

void WriteRecentFiles(ini::Document& d) {
    // RecentFiles is first given an empty key list, then File0 onward are put, at most
    // kMaxRecentFiles of them.
    d.WriteSection("RecentFiles", std::vector<std::string>{});
    const auto& recent = TheSettings().recentFiles;
    for (std::size_t i = 0; i < recent.size() && i < static_cast<std::size_t>(kMaxRecentFiles); ++i) {
        d.WriteString("RecentFiles", "File" + std::to_string(i), recent[i]);
    }
}

}  // namespace

bool ReadAllowMultipleInstances() {
    ini::Document d;
    // A missing or unreadable file is not an error here: the empty document yields 0, so the
    // result is false.
    LoadDocument(d);
    return d.GetInt("Playback", "AllowMultipleInstances", 0) != 0;
}

void LoadSettings() {
    ini::Document d;
    // A failed load leaves the document empty, and ReadSettings then gives every default.
    LoadDocument(d);
    ReadSettings(d, TheSettings());
}

bool SaveSettings() {
    ini::Document d;
    // Refuses to write when the current file cannot be read, so keys owned by other modules are
    // not lost.
    if (!LoadDocument(d)) return false;
    WriteSettings(TheSettings(), d);
    WriteEffectSections(d);
    WriteRecentFiles(d);
    return d.Save(SettingsPath());
}

void LoadEffectSettings() {
    ini::Document d;
    LoadDocument(d);
    for (int group = 0; group < kDspGroupCount; ++group) {
        SetDspEffectEnabled(group, d.GetInt("DSPEffects", kDspKeys[group], 0) != 0);
    }
    AppSettings& s = TheSettings();
    s.convolutionIR = d.GetString("DSPEffects", "ConvolutionIR", "", 259);
    // The impulse response is loaded only when a file is named.
    if (!s.convolutionIR.empty()) LoadImpulseResponse(s.convolutionIR);
    for (int id = kParamReverbMix; id < kParamCount; ++id) {
        std::string text = d.GetString("DSPParams", kEffectParams[static_cast<std::size_t>(id)].key, "", 32);
        float value = GetParamValue(id);
        if (!text.empty()) {
            // atof rules without the locale; a value that is no finite
            // number keeps the current one.
            std::size_t start = text.find_first_not_of(" \t+");
            // Unlike ParseFloat, any run of blanks and plus signs is skipped, so "++1.5" reads as
            // 1.5; text holding nothing else leaves v at 0.
            double v = 0.0;
            if (start != std::string::npos) {
                auto res = std::from_chars(text.data() + start, text.data() + text.size(), v);
                // Out of range becomes NaN, so the finite test below keeps the current value;
                // other unparseable text becomes 0.
                if (res.ec == std::errc::result_out_of_range) v = NAN;
                else if (res.ec != std::errc()) v = 0.0;
            }
            if (std::isfinite(v)) value = static_cast<float>(v);
        }
        // SetParam runs for every parameter, with the current value when the key is missing.
        SetParam(id, value);
    }
    s.recentFiles.clear();
    // Empty or missing entries are skipped and the list closes up: with File0 and File2 set, the
    // list gets two entries.
    for (int i = 0; i < kMaxRecentFiles; ++i) {
        std::string path = d.GetString("RecentFiles", "File" + std::to_string(i), "", 259);
        if (!path.empty()) s.recentFiles.push_back(std::move(path));
    }
}

}  // namespace tl
