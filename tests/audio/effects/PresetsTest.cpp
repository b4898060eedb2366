// Effect presets in a temporary settings file, and the P menu.

#include "effects_fixture.h"
#include "fixtures/audio_fixtures.h"
#include "platform/ini/ini.h"

namespace tl::test {
namespace {

// Points the settings at a file inside the fixture's temporary directory, so presets are written
// only to that file.
class Presets : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        UseSettingsPath(dir_.File("Tunelark.ini"));
    }
    // Returns the settings file's text. A load failure is recorded without stopping the test.
    std::string FileText() {
        ini::Document doc;
        EXPECT_TRUE(doc.Load(SettingsPath()));
        return doc.Text();
    }
    TempDir dir_;
};

TEST_F(Presets, SavedStateLoadsBackExceptVolume) {
    SetParam(kParamVolume, 0.6f);
    SetParam(kParamPitch, 3.0f);
    SetParam(kParamTempo, 20.0f);
    SetParam(kParamRate, 1.25f);
    SetStreamEnabled(kParamTempo, true);
    SetReverbAlgorithm(kReverbI3dl2);
    SetDspEffectEnabled(kGroupEcho, true);
    SetDspEffectEnabled(kGroupConvolution, true);
    SetParam(kParamEchoDelay, 750.0f);
    SetParam(kParamDx8HfRatio, 0.123f);
    SetParam(kParamSpatialZ, -7.0f);
    ASSERT_TRUE(SavePreset("Hall"));
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"Hall"});

    // Everything is reset before loading, and volume is set to 0.3 so the load can be seen to
    // leave it alone.
    ResetParamValues();
    TheSettings().playbackPitch = 0.0f;
    TheSettings().playbackTempo = 0.0f;
    TheSettings().playbackRate = 1.0f;
    SetStreamEnabled(kParamTempo, false);
    SetReverbAlgorithm(kReverbOff);
    SetDspEffectEnabled(kGroupEcho, false);
    SetDspEffectEnabled(kGroupConvolution, false);
    SetParam(kParamVolume, 0.3f);

    ASSERT_TRUE(LoadPreset("Hall"));
    EXPECT_FLOAT_EQ(GetParamValue(kParamPitch), 3.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamTempo), 20.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamRate), 1.25f);
    EXPECT_TRUE(StreamEnabled(kParamTempo));
    EXPECT_EQ(TheSettings().reverbAlgorithm, kReverbI3dl2);
    EXPECT_TRUE(DspEnabled[kGroupEcho]);
    EXPECT_TRUE(DspEnabled[kGroupConvolution]);
    // EQ was off when the preset was saved, so it stays off after the load.
    EXPECT_FALSE(DspEnabled[kGroupEq]);
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoDelay), 750.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamDx8HfRatio), 0.123f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamSpatialZ), -7.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamVolume), 0.3f);  // volume is not part of a preset
    // The value is stored under Param8 with six decimal places.
    EXPECT_NE(FileText().find("Param8=0.123000"), std::string::npos);
}

TEST_F(Presets, SavingAnExistingNameOverwritesAndKeepsTheList) {
    ASSERT_TRUE(SavePreset("A"));
    ASSERT_TRUE(SavePreset("B"));
    SetParam(kParamEchoMix, 80.0f);
    // Saving "A" again replaces its values without adding a second "A" or changing the list order.
    ASSERT_TRUE(SavePreset("A"));
    EXPECT_EQ(ListPresets(), (std::vector<std::string>{"A", "B"}));
    SetParam(kParamEchoMix, 10.0f);
    ASSERT_TRUE(LoadPreset("A"));
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoMix), 80.0f);
    // Empty or whitespace-only names are refused.
    EXPECT_FALSE(SavePreset(""));
    EXPECT_FALSE(SavePreset(" \t "));
}

TEST_F(Presets, DeletingANameListedTwiceRemovesBoth) {
    ASSERT_TRUE(SavePreset("Twice"));
    ASSERT_TRUE(SavePreset("Other"));
    // The list is written with a duplicate entry to check that delete removes every copy.
    WritePresetList({"Twice", "Other", "Twice"});
    ASSERT_TRUE(DeletePreset("Twice"));
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"Other"});
    EXPECT_FALSE(LoadPreset("Twice"));
    // Once deleted, both loading and deleting the name fail.
    EXPECT_FALSE(DeletePreset("Twice"));
    EXPECT_FALSE(DeletePreset(""));
    const std::string text = FileText();
    // No leftover numbered key from the three-entry list remains after the rewrite.
    EXPECT_EQ(text.find("Name2"), std::string::npos);  // old keys gone
}

struct NameCase {
    std::string typed, saved;
};

TEST_F(Presets, NamesAreCleanedSoTheyCannotBreakTheFile) {
    // Brackets, '=', CR and LF become '_', and surrounding whitespace is trimmed. The length cap
    // counts characters, not bytes: 126 x's plus the two-byte é make 127 characters (128 bytes)
    // and are kept, while the z's are cut.
    const NameCase cases[] = {
        {"[my=mix]", "_my_mix_"},
        {"  padded\t", "padded"},
        {"two\nlines\r", "two_lines_"},
        {std::string(200, 'x'), std::string(127, 'x')},
        {std::string(126, 'x') + "\xC3\xA9" + "zz", std::string(126, 'x') + "\xC3\xA9"},  // never half a character
    };
    for (const NameCase& c : cases) EXPECT_EQ(CleanPresetName(c.typed), c.saved);
    // "[my=mix]\nX" becomes "_my_mix__X" and its section becomes "Preset_" plus that name.
    ASSERT_TRUE(SavePreset("[my=mix]\nX"));
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"_my_mix__X"});
    EXPECT_TRUE(LoadPreset("_my_mix__X"));
    // The file still parses into the same sections.
    ini::Document doc;
    doc.Parse(FileText());
    EXPECT_TRUE(doc.HasSection("Preset__my_mix__X"));
    // Only two sections exist, so the cleaned name did not split the file into more.
    EXPECT_EQ(doc.SectionNames().size(), 2u);
}

TEST_F(Presets, MissingPitchKeyMeansNoPresetAndOutOfRangeValuesAreClamped) {
    // A preset section without a Pitch key is not treated as a preset, and Tempo is left
    // unchanged.
    ASSERT_TRUE(ini::WritePrivateProfileString("Preset_Broken", "Tempo", "50", SettingsPath()));
    EXPECT_FALSE(LoadPreset("Broken"));
    EXPECT_FLOAT_EQ(GetParamValue(kParamTempo), 0.0f);

    ini::Document doc;
    ASSERT_TRUE(doc.Load(SettingsPath()));
    // Each value is out of range, unreadable or new: pitch is held at 12, algorithm 9 at I3DL2,
    // Param14 (Echo Delay) at 2000 and "junk" for Param22 at Comp Ratio's minimum, while
    // DSPEnabled2 turns EQ on.
    doc.WriteString("Preset_Wild", "Pitch", "99");
    doc.WriteString("Preset_Wild", "ReverbAlgorithm", "9");
    doc.WriteString("Preset_Wild", "Param1", "99");
    doc.WriteString("Preset_Wild", "Param14", "100000");
    doc.WriteString("Preset_Wild", "Param22", "junk");
    doc.WriteString("Preset_Wild", "DSPEnabled2", "1");
    ASSERT_TRUE(doc.Save(SettingsPath()));
    SetParam(kParamEchoFeedback, 55.0f);
    ASSERT_TRUE(LoadPreset("Wild"));
    EXPECT_FLOAT_EQ(GetParamValue(kParamPitch), 12.0f);
    EXPECT_EQ(TheSettings().reverbAlgorithm, kReverbI3dl2);
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoDelay), 2000.0f);
    EXPECT_FLOAT_EQ(GetParamValue(kParamCompRatio), 1.0f);       // "junk" reads as 0, clamped
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoFeedback), 55.0f);   // missing key keeps the value
    EXPECT_TRUE(DspEnabled[kGroupEq]);
}

TEST_F(Presets, MenuWithoutPresetsOffersOnlySaving) {
    ShowPresetMenu();
    ASSERT_EQ(scoped_.host.popups.size(), 1u);
    // The empty menu holds a disabled placeholder, a separator (id 0) and the save item (7200).
    EXPECT_EQ(scoped_.host.popupPlacements[0], MenuPlacement::PointerInWindowElseCorner);
    EXPECT_EQ(scoped_.host.popupNames[0], "Presets");
    const auto& items = scoped_.host.popups[0];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "(No presets saved)");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].id, 0);
    EXPECT_EQ(items[2].id, 7200);
    EXPECT_EQ(items[2].text, "&Save current as new preset...");
}

TEST_F(Presets, MenuShowsTheFirstHundredAndChoicesAreCarriedOut) {
    std::vector<std::string> names;
    for (int i = 0; i < 105; ++i) names.push_back("P" + std::to_string(i));
    SetParam(kParamEchoMix, 70.0f);
    ASSERT_TRUE(SavePreset("P3"));
    // 105 names are listed, but only P3 has a saved section.
    WritePresetList(names);
    SetParam(kParamEchoMix, 20.0f);

    // The queued answer 7003 picks the load item for P3, and that choice is carried out as soon as
    // the menu closes.
    scoped_.host.popupAnswers.push_back(7003);
    ShowPresetMenu();
    const auto& items = scoped_.host.popups[0];
    // Load items use ids 7000 + index, up to 7099, and delete items 7100 + index. Four items
    // follow the hundred loads, the delete submenu among them.
    ASSERT_EQ(items.size(), 100u + 4u);
    EXPECT_EQ(items[99].id, 7099);
    EXPECT_EQ(items[101].text, "&Delete preset");
    ASSERT_EQ(items[101].submenu.size(), 100u);
    EXPECT_EQ(items[101].submenu[5].id, 7105);
    EXPECT_EQ(Said(), "Loaded preset P3");
    EXPECT_FLOAT_EQ(GetParamValue(kParamEchoMix), 70.0f);

    // 7004 names P4, which has no section, so it is handled but says nothing.
    EXPECT_TRUE(HandleEffectCommand(7004));  // listed, but never saved
    EXPECT_EQ(Said(), "");
    EXPECT_TRUE(HandleEffectCommand(7103));
    EXPECT_EQ(Said(), "Deleted preset P3");
    EXPECT_EQ(ListPresets().size(), 104u);
    WritePresetList({"Only"});
    // With one listed name, ids 7105 and 7001 point past the list. They are still reported as
    // handled but change nothing.
    EXPECT_TRUE(HandleEffectCommand(7105));  // beyond the list: nothing
    EXPECT_TRUE(HandleEffectCommand(7001));
    EXPECT_EQ(Said(), "");
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"Only"});
}

TEST_F(Presets, SaveDialogCleansTheNameAndCancelSavesNothing) {
    // No answer (nullopt) stands for a cancelled dialog: nothing is saved or said.
    scoped_.host.textAnswers.push_back(std::nullopt);
    EXPECT_TRUE(HandleEffectCommand(7200));
    EXPECT_EQ(Said(), "");
    ASSERT_EQ(scoped_.host.textDialogs.size(), 1u);
    EXPECT_EQ(scoped_.host.textDialogs[0].caption, "Save Effect Preset");
    EXPECT_EQ(scoped_.host.textDialogs[0].label, "Preset &name:");
    EXPECT_EQ(scoped_.host.textDialogs[0].maxLength, 127);

    // A name that is only spaces cleans to empty and is not saved.
    scoped_.host.textAnswers.push_back(std::string("   "));
    HandleEffectCommand(7200);
    EXPECT_EQ(Said(), "");
    // " [Live] " is trimmed and its brackets replaced, giving "_Live_".
    scoped_.host.textAnswers.push_back(std::string(" [Live] "));
    HandleEffectCommand(7200);
    EXPECT_EQ(Said(), "Saved preset _Live_");
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"_Live_"});
}

}  // namespace
}  // namespace tl::test
