/*
 * Checks the seek unit rules on rows 0 to 12: which units are usable given the enabled rows,
 * playlist size and chapter count, plus their names. Stepping moves next or previous between
 * usable units without wrapping, and PlanSeek turns a left or right press into a seek. Ctx builds
 * the context for every case.
 */
#include "app/seek_units.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tl {
namespace {

// The defaults are a one-entry playlist, no chapters and chapter seeking on, so track and chapter
// units are unusable unless a case says otherwise.
SeekUnitContext Ctx(std::initializer_list<int> enabledRows, int playlist = 1, int chapters = 0,
                    bool chapterSeek = true) {
    SeekUnitContext c;
    for (int r : enabledRows) c.enabled[r] = true;
    c.playlistCount = playlist;
    c.chapterCount = chapters;
    c.chapterSeek = chapterSeek;
    return c;
}

// A track unit (10) needs at least two playlist entries. Unit 12 needs chapters and chapter
// seeking on. 13 and -1 lie outside the rows.
TEST(SeekUnits, Usability) {
    EXPECT_TRUE(IsSeekUnitUsable(Ctx({1}), 1));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({1}), 0));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({10}, 1), 10));  // track unit, one entry
    EXPECT_TRUE(IsSeekUnitUsable(Ctx({10}, 2), 10));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({}, 1, 0), 12));  // no chapters
    EXPECT_TRUE(IsSeekUnitUsable(Ctx({}, 1, 3), 12));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({}, 1, 3, false), 12));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({1}), 13));
    EXPECT_FALSE(IsSeekUnitUsable(Ctx({1}), -1));
}

TEST(SeekUnits, Names) {
    EXPECT_EQ(SeekUnitName(0), "1 second");
    EXPECT_EQ(SeekUnitName(8), "1 hour");
    EXPECT_EQ(SeekUnitName(11), "10 tracks");
    EXPECT_EQ(SeekUnitName(12), "1 chapter");
    EXPECT_EQ(SeekUnitName(13), "");
}

struct StepCase {
    const char* what;
    SeekUnitContext ctx;
    int current;
    int direction;
    int expected;
};

// Stepping moves to the nearest usable unit in the given direction and stays put at either end. An
// unusable current unit is replaced by the first usable one, and with nothing usable the result is
// 1. For example, with 10 unusable and rows 1 and 4 enabled, the first usable is 1 and the next
// one is 4.
TEST(SeekUnits, Stepping) {
    const StepCase cases[] = {
        {"only 5 s: next keeps it", Ctx({1}), 1, +1, 1},
        {"only 5 s: previous keeps it", Ctx({1}), 1, -1, 1},
        {"nothing usable: unit 1", Ctx({}, 1, 0), 7, +1, 1},
        {"nothing usable from the chapter unit", Ctx({}, 1, 0), 12, -1, 1},
        {"next skips disabled rows", Ctx({1, 4, 8}), 1, +1, 4},
        {"previous skips disabled rows", Ctx({1, 4, 8}), 8, -1, 4},
        {"no wrap at the end", Ctx({1, 4, 8}), 8, +1, 8},
        {"no wrap at the start", Ctx({1, 4, 8}), 1, -1, 1},
        {"5 tracks with one entry: first usable, then next", Ctx({1, 4, 10}, 1), 10, +1, 4},
        {"5 tracks with two entries is usable", Ctx({1, 10}, 2), 1, +1, 10},
        {"chapter unit follows the rows", Ctx({1, 10}, 2, 4), 10, +1, 12},
        {"back from the chapter unit", Ctx({1}, 1, 4), 12, -1, 1},
        {"unusable chapter unit becomes the first usable", Ctx({3, 5}, 1, 0), 12, -1, 3},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(StepSeekUnit(c.ctx, c.current, c.direction), c.expected) << c.what;
}

// The plan is signed by the direction. A disabled time unit still seeks by its own amount. An
// unusable track unit falls back to the first enabled time unit (row 3 gives 30 s back). No
// fallback, or an index out of range, gives None with amount 0.
TEST(SeekUnits, PlanOfLeftAndRight) {
    using K = SeekPlan::Kind;
    struct Case {
        const char* what;
        SeekUnitContext ctx;
        int current, direction;
        K kind;
        double amount;
    };
    const Case cases[] = {
        {"5 seconds back", Ctx({1}), 1, -1, K::Seconds, -5},
        {"1 hour forward", Ctx({8}), 8, +1, K::Seconds, 3600},
        {"disabled current time unit still seeks by it", Ctx({}), 1, -1, K::Seconds, -5},
        {"5 tracks forward", Ctx({10}, 3), 10, +1, K::Tracks, 5},
        {"5 tracks with one entry: first enabled time unit", Ctx({3, 4, 10}, 1), 10, -1,
         K::Seconds, -30},
        {"track unit, one entry, no time unit: nothing", Ctx({9, 10}, 1), 10, -1, K::None, 0},
        {"chapter with chapters", Ctx({}, 1, 2), 12, +1, K::Chapter, 1},
        {"chapter without chapters", Ctx({}, 1, 0), 12, +1, K::None, 0},
        {"index out of range", Ctx({1}), 40, +1, K::None, 0},
    };
    for (const Case& c : cases) {
        const SeekPlan p = PlanSeek(c.ctx, c.current, c.direction);
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_DOUBLE_EQ(p.amount, c.amount) << c.what;
    }
}

}  // namespace
}  // namespace tl
