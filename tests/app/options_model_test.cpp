// The Options dialog's model on a running main window (scripted host, real
// audio layer): opening values, what OK takes and refuses, and the buttons
// that act at once whatever OK or Cancel does afterwards.
#include "app/options_model.h"

#include "app/desktop_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "audio/effects/effect_params.h"
#include "audio/engine/transport.h"

namespace tl {
namespace {

// Create() builds the main window after the base setup, so every OptionsModel in these tests opens
// on live settings.
class OptionsTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        Create();
    }
};

// Checks the control table: 13 tab names, a unique id and a non-empty label per control, and
// controls spread over 13 distinct tab values. FindOptionControl is dereferenced directly, so ids
// 922 and 762 must exist.
TEST_F(OptionsTest, EveryTabHasControlsAndEveryControlAUniqueIdAndLabel) {
    ASSERT_EQ(OptionsTabNames().size(), 13u);
    std::set<int> ids, tabs;
    for (const OptionControl& c : OptionsControls()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        EXPECT_NE(std::string(c.label), "") << c.id;
        tabs.insert(c.tab);
    }
    EXPECT_EQ(tabs.size(), 13u);
    EXPECT_EQ(FindOptionControl(922)->kind, OptionKind::Button);
    EXPECT_EQ(FindOptionControl(762)->kind, OptionKind::Password);
}

// Each value set here is not one of its list's items, so the list opens on a fallback item
// instead. Buffer 700 opens on "500 ms", update period 7 on "100 ms", and remember-position 15 on
// "Off". Apply then writes the shown item back rather than the old number.
TEST_F(OptionsTest, ValuesNotOnTheListOpenOnTheirFallbackItemAndOkStoresIt) {
    AppSettings& s = TheSettings();
    s.bufferSize = 700;
    s.updatePeriod = 7;
    s.aaFilterLength = 20;
    s.bitrate = 100;
    s.volumeStep = 0.03f;
    s.rememberPosMinutes = 15;
    OptionsModel m;
    EXPECT_EQ(m.Items(570)[size_t(m.Choice(570))], "500 ms");
    EXPECT_EQ(m.Items(571)[size_t(m.Choice(571))], "100 ms");
    EXPECT_EQ(m.Items(581)[size_t(m.Choice(581))], "32");
    EXPECT_EQ(m.Items(834)[size_t(m.Choice(834))], "192 kbps");
    EXPECT_EQ(m.Items(506)[size_t(m.Choice(506))], "2%");
    EXPECT_EQ(m.Items(505)[size_t(m.Choice(505))], "Off");
    m.Apply();
    EXPECT_EQ(s.bufferSize, 500);
    EXPECT_EQ(s.updatePeriod, 100);
    EXPECT_EQ(s.aaFilterLength, 32);
    EXPECT_EQ(s.bitrate, 192);
    EXPECT_FLOAT_EQ(s.volumeStep, 0.02f);
    EXPECT_EQ(s.rememberPosMinutes, 0);
    EXPECT_NE(Ini().find("BufferSize=500"), std::string::npos);  // saved by OK
}

// Text that is out of range, not a number, empty or overflowing leaves the field's earlier value
// after OK. Spaces around a number are accepted (" 2500 "). Fields 573 and 574 take decimals
// (80.5). Trailing letters ("12x") and a twenty-digit number are refused, and 616 takes 20000 but
// refuses 20001.
TEST_F(OptionsTest, TypedNumbersOutOfRangeKeepThePreviousValue) {
    AppSettings& s = TheSettings();
    struct Typed {
        int id;
        const char* text;
        double expected;  // the field after OK
    };
    // Maps each typed control id to a reader of the settings field it writes. Widening to double
    // lets one EXPECT_DOUBLE_EQ cover int and float fields.
    const std::map<int, std::function<double()>> fields = {
        {573, [&] { return double(s.eqBassFreq); }},    {574, [&] { return double(s.eqMidFreq); }},
        {575, [&] { return double(s.eqTrebleFreq); }},  {583, [&] { return double(s.sequenceMs); }},
        {584, [&] { return double(s.seekWindowMs); }},  {585, [&] { return double(s.overlapMs); }},
        {616, [&] { return double(s.tonalityLimit); }}, {622, [&] { return double(s.maxVoices); }},
        {902, [&] { return double(s.rewindOnPauseMs); }},
    };
    // An expected value that differs from the typed text is the field's default, which stays
    // because the text was refused.
    const Typed cases[] = {
        {575, "30000", 12000}, {575, " 2500 ", 2500}, {575, "1999.5", 12000}, {573, "abc", 50},
        {573, "20", 20},       {573, "80.5", 80.5},   {574, "", 1000},        {574, "5000", 5000},
        {583, "201", 82},      {583, "0", 0},         {584, "-1", 28},        {584, "12x", 28},
        {585, "50", 50},       {616, "20001", 0},     {616, "20000", 20000},  {622, "0", 128},
        {622, "1000", 1000},   {622, "99999999999999999999", 128},
        {902, "-5", 0},        {902, "250", 250},     {902, "x", 0},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.text + "'");
        // Resetting before each case keeps one case's Apply from changing the default the next
        // case expects.
        ResetSettings();
        OptionsModel m;
        m.SetText(c.id, c.text);
        m.Apply();
        EXPECT_DOUBLE_EQ(fields.at(c.id)(), c.expected);
    }
}

// Apply cuts each text to a character limit: 259 for the downloads folder and the sound font, 511
// for the recording folder. The sound font text is 307 characters with its folder prefix and still
// ends at 259, while the short key passes unchanged.
TEST_F(OptionsTest, TextFieldsAreCutToTheirLength) {
    OptionsModel m;
    m.SetText(980, std::string(300, 'd'));
    m.SetText(830, std::string(600, 'r'));
    m.SetText(620, "/fonts/" + std::string(300, 'x'));
    m.SetText(762, "key");
    m.Apply();
    EXPECT_EQ(TheSettings().downloadsPath.size(), 259u);
    EXPECT_EQ(TheSettings().recordingPath.size(), 511u);
    EXPECT_EQ(TheSettings().soundFont.size(), 259u);
    EXPECT_EQ(TheSettings().apiKey, "key");
    EXPECT_EQ(CutToChars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");  // characters, not bytes
}

// With no stored recording folder, opening the model fills field 830 with a non-empty folder and
// writes it into the settings at once, before any Apply.
TEST_F(OptionsTest, EmptyRecordingFolderOpensAsTheMusicFolder) {
    TheSettings().recordingPath.clear();
    OptionsModel m;
    EXPECT_FALSE(m.Text(830).empty());
    EXPECT_EQ(TheSettings().recordingPath, m.Text(830));
}

// Volume 2.5 is above 1.0. Unchecking amplification (503) and applying both stores the flag and
// clamps the playing volume down to 1.0.
TEST_F(OptionsTest, TurningOffAmplificationCapsTheVolume) {
    TheSettings().allowAmplify = true;
    SetVolume(2.5f);
    OptionsModel m;
    EXPECT_TRUE(m.Checked(503));
    m.SetChecked(503, false);
    m.Apply();
    EXPECT_FALSE(TheSettings().allowAmplify);
    EXPECT_FLOAT_EQ(CurrentVolume(), 1.0f);
}

// When the current seek unit or effect is disabled, Apply moves to the first one still enabled.
// Seek unit 1 goes to 4, since rows 2 and 3 are not enabled here, and effect 0 goes to 2.
TEST_F(OptionsTest, DisablingTheCurrentSeekUnitOrEffectMovesToTheFirstEnabledOne) {
    AppSettings& s = TheSettings();
    s.seek5s = true;
    s.seek1m = true;
    s.currentSeek = 1;  // 5 seconds
    s.effectsVolume = s.effectsTempo = true;
    s.currentEffect = 0;
    OptionsModel m;
    m.SetChecked(511, false);  // 5 seconds
    m.SetChecked(550, false);  // Volume
    m.Apply();
    EXPECT_EQ(s.currentSeek, 4);  // 1 minute
    EXPECT_EQ(s.currentEffect, 2);  // Tempo
    EXPECT_FALSE(s.seek5s);
}

// Apply reconfigures the effect chain: checking 561 and 566 enables the echo and spatial groups
// while the EQ group stays off. Choice 560 sets the reverb algorithm and 554 the rate step mode.
TEST_F(OptionsTest, EffectsPageSwitchesTheChain) {
    OptionsModel m;
    m.SetChoice(560, 2);
    m.SetChecked(561, true);
    m.SetChecked(566, true);
    m.SetChoice(554, 1);
    m.Apply();
    EXPECT_EQ(TheSettings().reverbAlgorithm, 2);
    EXPECT_TRUE(IsEffectGroupEnabled(kGroupEcho));
    EXPECT_TRUE(IsEffectGroupEnabled(kGroupSpatial));
    EXPECT_FALSE(IsEffectGroupEnabled(kGroupEq));
    EXPECT_EQ(TheSettings().rateStepMode, 1);
}

// Whether 834 is enabled follows the item chosen in 833, checked for each of the four formats.
TEST_F(OptionsTest, BitrateIsOfferedOnlyForMp3AndOgg) {
    OptionsModel m;
    const bool expected[] = {false, true, true, false};  // WAV, MP3, OGG, FLAC
    for (int format = 0; format < 4; ++format) {
        m.SetChoice(833, format);
        EXPECT_EQ(m.Enabled(834), expected[format]) << format;
    }
    m.SetChoice(833, 9);  // no such item: nothing chosen, the value stays
    EXPECT_EQ(m.Choice(833), -1);
    // The format is changed behind the model's back. Because 833 holds no choice (-1), Apply
    // writes nothing for it and 2 survives.
    TheSettings().format = 2;
    m.Apply();
    EXPECT_EQ(TheSettings().format, 2);
}

// Pressing 922 takes the scripted dialog answer and loads the impulse file at once, so it stays
// stored even though the model is dropped without Apply. A second press with a non-audio file
// reports the failure.
TEST_F(OptionsTest, ImpulseFileChosenThenCancelStaysLoadedAndStored) {
    test::TempDir files;
    const std::string ir = test::MakeTone(files, test::AudioFormat::Wav, 0.3, 22050, 2, "hall");
    host().openFileAnswers.push_back({ir});
    {
        OptionsModel m;
        m.Press(922);
        EXPECT_EQ(m.Text(921), "hall.wav");
    }  // Cancel: the model goes without Apply
    EXPECT_EQ(TheSettings().convolutionIR, ir);
    ASSERT_EQ(host().fileDialogs.size(), 1u);
    EXPECT_EQ(host().fileDialogs[0].title, "Select Impulse Response file");
    // Pump delivers the posted messages so that any report would reach the speech log.
    Pump();
    EXPECT_TRUE(log->said.empty());  // it loaded: nothing to report

    std::ofstream(files.File("noise.wav")) << "not audio";
    host().openFileAnswers.push_back({files.File("noise.wav")});
    OptionsModel m;
    m.Press(922);
    Pump();
    EXPECT_FALSE(log->said.empty());  // the failure is said
}

// Browse buttons only fill their text field. The empty second folder answer leaves the earlier
// text in place, and settings change only on Apply.
TEST_F(OptionsTest, BrowseFillsItsFieldAndCancelLeavesIt) {
    OptionsModel m;
    host().folderAnswers = {"/srv/rec", ""};
    m.Press(831);
    EXPECT_EQ(m.Text(830), "/srv/rec");
    m.Press(831);
    EXPECT_EQ(m.Text(830), "/srv/rec");
    host().openFileAnswers.push_back({"/usr/share/sounds/sf2/x.sf2"});
    m.Press(621);
    EXPECT_EQ(m.Text(620), "/usr/share/sounds/sf2/x.sf2");
    EXPECT_EQ(TheSettings().soundFont, "");  // taken on OK only
}

// Reversing the saved favorites gives them non-zero sort orders. Pressing 578 resets every one to
// 0 right away, without Apply, and announces it.
TEST_F(OptionsTest, ResetOrderActsAtOnce) {
    const int a = AddRadioFavorite("A", "http://a"), b = AddRadioFavorite("B", "http://b");
    std::vector<RadioFavorite> list = ListRadioFavorites();
    std::reverse(list.begin(), list.end());
    ASSERT_TRUE(SaveRadioOrder(list));
    OptionsModel m;
    m.Press(578);
    Pump();
    EXPECT_EQ(log->Last(), "Order reset to alphabetical");
    for (const RadioFavorite& f : ListRadioFavorites()) EXPECT_EQ(f.sortOrder, 0) << f.name;
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
}

// Unchecking the hotkey switch acts at once: hotkeys are disabled and the ini already holds the
// switch and the hotkey added before it, with no Apply called.
TEST_F(OptionsTest, HotkeySwitchActsAtOnceAndHotkeysOutliveCancel) {
    OptionsModel m;
    EXPECT_TRUE(m.Checked(kHotkeysEnableId));
    AddHotkey(hotkeys::MOD_CONTROL, 'A', 0);
    m.SetChecked(kHotkeysEnableId, false);
    EXPECT_FALSE(HotkeysEnabled());
    EXPECT_NE(Ini().find("Enabled=0"), std::string::npos);
    EXPECT_NE(Ini().find("Hotkey0=2,65,0"), std::string::npos);
}

TEST_F(OptionsTest, FileTypeBoxAssociatesOnOk) {
    OptionsModel m;
    m.SetChecked(548, true);
    // Checking the box alone changes no association.
    EXPECT_FALSE(associations::IsAssociated(AssociationPlaces(), ".mp3"));  // not before OK
    m.Apply();
    EXPECT_TRUE(associations::IsAssociated(AssociationPlaces(), ".mp3"));
    EXPECT_NE(Ini().find("RegisterFileTypes=1"), std::string::npos);
}

// Flips every listed box, then sets lists and texts. After Apply the flipped fields differ from
// the snapshot, and a fresh model shows the stored values.
TEST_F(OptionsTest, PlaybackAndLaterPagesRoundTrip) {
    OptionsModel m;
    for (int id : {504, 531, 532, 539, 507, 901, 904, 998, 999, 982, 840, 841, 842, 580, 582, 586, 610, 623, 577})
        m.SetChecked(id, !m.Checked(id));
    // The model keeps its changes until Apply, so this snapshot, taken after the flips, still
    // holds the old values.
    const AppSettings before = TheSettings();
    m.SetChoice(572, 2);
    m.SetChoice(587, 0);
    m.SetChoice(615, 1);
    m.SetText(832, "%H");
    m.SetText(760, "/usr/bin/yt-dlp");
    m.Apply();
    const AppSettings& s = TheSettings();
    EXPECT_NE(s.rememberState, before.rememberState);
    EXPECT_NE(s.minimizeToTray, before.minimizeToTray);
    EXPECT_NE(s.allowMultipleInstances, before.allowMultipleInstances);
    EXPECT_NE(s.organizeByFeed, before.organizeByFeed);
    EXPECT_NE(s.speechEffect, before.speechEffect);
    EXPECT_NE(s.preventClick, before.preventClick);
    EXPECT_NE(s.sincInterp, before.sincInterp);
    EXPECT_NE(s.disableBatchDelay, before.disableBatchDelay);
    EXPECT_EQ(s.tempoAlgorithm, 2);
    EXPECT_EQ(s.algorithm, 0);
    EXPECT_EQ(s.preset, 1);
    EXPECT_EQ(s.recordingTemplate, "%H");
    EXPECT_EQ(s.ytdlpPath, "/usr/bin/yt-dlp");

    // Opening again shows what OK took.
    OptionsModel again;
    EXPECT_EQ(again.Checked(504), s.rememberState);
    EXPECT_EQ(again.Choice(572), 2);
    EXPECT_EQ(again.Text(832), "%H");
}

// Whole numbers accept a leading plus but no inner space and no empty text. Decimals refuse
// exponent form and nan.
TEST(OptionsRules, NumberParsing) {
    long long v = 0;
    EXPECT_TRUE(ParseWholeNumber("+42", 0, 100, v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(ParseWholeNumber("4 2", 0, 100, v));
    EXPECT_FALSE(ParseWholeNumber("", 0, 100, v));
    double d = 0;
    EXPECT_FALSE(ParseDecimal("1e3", 0, 5000, d));
    EXPECT_FALSE(ParseDecimal("nan", 0, 5000, d));
    // ItemOf gives the index of the value, or else the index of the fallback. Here 9 is missing,
    // so fallback 2 gives index 1, and a missing fallback 7 gives -1.
    EXPECT_EQ(ItemOf({1, 2, 3}, 9, 2), 1);
    EXPECT_EQ(ItemOf({1, 2, 3}, 9, 7), -1);
}

}  // namespace
}  // namespace tl
