#pragma once
// The seek units: the amounts Left and Right move by, stepped with comma and
// period. Rows 0 to 11 are time units (seconds) and track units (entries);
// index 12 is the chapter unit, which has no row. GUI thread only.

#include <array>
#include <string>

namespace tl {

struct SeekUnit {
    double amount;        // seconds, or entries for a track unit
    const char* name;     // spoken name
    int checkBoxId;       // Options dialog check box
    bool trackUnit;
    const char* settingsKey;  // section "Movement"
    bool defaultEnabled;
};

constexpr int kSeekUnitRows = 12;
constexpr int kChapterSeekUnit = 12;
constexpr int kChapterSeekCheckBox = 900;

inline constexpr std::array<SeekUnit, kSeekUnitRows> kSeekUnits{{
    {1, "1 second", 510, false, "Seek1s", false},
    {5, "5 seconds", 511, false, "Seek5s", true},
    {10, "10 seconds", 512, false, "Seek10s", false},
    {30, "30 seconds", 513, false, "Seek30s", false},
    {60, "1 minute", 514, false, "Seek1m", false},
    {300, "5 minutes", 515, false, "Seek5m", false},
    {600, "10 minutes", 516, false, "Seek10m", false},
    {1800, "30 minutes", 545, false, "Seek30m", false},
    {3600, "1 hour", 546, false, "Seek1h", false},
    {1, "1 track", 517, true, "Seek1t", false},
    {5, "5 tracks", 518, true, "Seek5t", false},
    {10, "10 tracks", 519, true, "Seek10t", false},
}};

// What usability depends on.
struct SeekUnitContext {
    std::array<bool, kSeekUnitRows> enabled{};
    bool chapterSeek = false;
    int playlistCount = 0;
    int chapterCount = 0;
};

// Rows 0..11: enabled, and for a track unit at least two playlist entries.
// 12: chapter seeking on and the track has a chapter. Others: false.
bool IsSeekUnitUsable(const SeekUnitContext& ctx, int index);

// "1 chapter" for 12, the row's name for 0..11, "" otherwise.
std::string SeekUnitName(int index);

// The unit current after stepping from `current` by direction -1 or +1
// (stops at either end, no wrap; an unusable current unit first becomes the
// first usable one; with none usable, unit 1).
int StepSeekUnit(const SeekUnitContext& ctx, int current, int direction);

// What one press of Left (-1) or Right (+1) does.
struct SeekPlan {
    enum class Kind { None, Chapter, Tracks, Seconds };
    Kind kind = Kind::None;
    double amount = 0;  // signed: seconds or entries
};
SeekPlan PlanSeek(const SeekUnitContext& ctx, int current, int direction);

// ---- the commands, on the settings, the playlist and the current track ----
void SeekBack();         // 205
void SeekForward();      // 206
void PreviousSeekUnit(); // 220
void NextSeekUnit();     // 221
void SpeakSeekUnit();    // 250

}  // namespace tl
