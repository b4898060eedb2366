/*
 * Decides which seek units can be used and what one Left or Right press does, working from a
 * context built from the settings, the playlist and the chapters. IsSeekUnitUsable is the single
 * test that StepSeekUnit uses and that PlanSeek mirrors. The commands at the end build a fresh
 * context on every press, then either plan and act on the transport, or step the unit and speak
 * its name. The chosen unit lives in the settings' currentSeek, which only StepUnit rewrites here.
 */
#include "app/seek_units.h"

#include "core/speech_queue.h"
#include "audio/engine/chapters.h"
#include "audio/engine/transport.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

bool IsSeekUnitUsable(const SeekUnitContext& ctx, int index) {
    if (index == kChapterSeekUnit) return ctx.chapterSeek && ctx.chapterCount > 0;
    if (index < 0 || index >= kSeekUnitRows) return false;
    if (!ctx.enabled[index]) return false;
    // A time unit only needs to be enabled; a track unit also needs two or more playlist entries.
    return !kSeekUnits[index].trackUnit || ctx.playlistCount >= 2;
}

std::string SeekUnitName(int index) {
    if (index == kChapterSeekUnit) return "1 chapter";
    if (index < 0 || index >= kSeekUnitRows) return {};
    return kSeekUnits[index].name;
}

int StepSeekUnit(const SeekUnitContext& ctx, int current, int direction) {
    int usable = 0, first = -1;
    // Counts the usable units over rows 0..11 plus the chapter index 12, and remembers the lowest
    // usable one.
    for (int i = 0; i <= kChapterSeekUnit; ++i) {
        if (!IsSeekUnitUsable(ctx, i)) continue;
        if (first < 0) first = i;
        ++usable;
    }
    // With nothing usable the result is 1, the 5-second row, whatever current was.
    if (usable == 0) return 1;
    if (!IsSeekUnitUsable(ctx, current)) current = first;
    if (usable > 1) {
        int i = current;
        // Walks in the direction until it finds a usable unit. At either end it stops without
        // wrapping, so current stays. Example: with 1, 4 and 12 usable, current 4 and direction +1
        // skips 5..11 and lands on 12.
        for (int step = 0; step < kChapterSeekUnit + 1; ++step) {
            i += direction;
            if (i < 0 || i > kChapterSeekUnit) break;
            if (IsSeekUnitUsable(ctx, i)) {
                current = i;
                break;
            }
        }
    }
    return current;
}

SeekPlan PlanSeek(const SeekUnitContext& ctx, int current, int direction) {
    if (current == kChapterSeekUnit) {
        if (ctx.chapterCount > 0) return {SeekPlan::Kind::Chapter, double(direction)};
        return {};
    }
    if (current < 0 || current >= kSeekUnitRows) return {};
    const SeekUnit& unit = kSeekUnits[current];
    // A time unit gives signed seconds: row 3 with direction -1 gives -30.
    if (!unit.trackUnit) return {SeekPlan::Kind::Seconds, direction * unit.amount};
    if (ctx.playlistCount >= 2) return {SeekPlan::Kind::Tracks, direction * unit.amount};
    // A track unit in a list with fewer than two entries falls back to the first enabled time
    // unit's seconds. For example, it gives 5 when row 1 is the first enabled row. With no time
    // unit enabled, nothing happens.
    for (int i = 0; i < kSeekUnitRows; ++i) {
        if (ctx.enabled[i] && !kSeekUnits[i].trackUnit)
            return {SeekPlan::Kind::Seconds, direction * kSeekUnits[i].amount};
    }
    return {};
}

namespace {

SeekUnitContext CurrentContext() {
    const AppSettings& s = TheSettings();
    SeekUnitContext ctx;
    for (int i = 0; i < kSeekUnitRows; ++i) ctx.enabled[i] = SeekUnitEnabled(s, i);
    ctx.chapterSeek = s.chapterSeek;
    ctx.playlistCount = ThePlaylist().Count();
    ctx.chapterCount = static_cast<int>(Chapters().size());
    return ctx;
}

void Seek(int direction) {
    // The stored unit is used even when it is unusable; PlanSeek decides the fallback.
    const SeekPlan plan = PlanSeek(CurrentContext(), TheSettings().currentSeek, direction);
    switch (plan.kind) {
        case SeekPlan::Kind::Chapter:
            if (direction < 0) PreviousChapter(); else NextChapter();
            break;
        case SeekPlan::Kind::Tracks: SeekTracks(static_cast<int>(plan.amount)); break;
        case SeekPlan::Kind::Seconds: SeekBy(plan.amount); break;
        case SeekPlan::Kind::None: break;
    }
}

void StepUnit(int direction) {
    AppSettings& s = TheSettings();
    s.currentSeek = StepSeekUnit(CurrentContext(), s.currentSeek, direction);
    Speak(SeekUnitName(s.currentSeek), true);
}

}  // namespace

void SeekBack() { Seek(-1); }
void SeekForward() { Seek(+1); }
void PreviousSeekUnit() { StepUnit(-1); }
void NextSeekUnit() { StepUnit(+1); }

void SpeakSeekUnit() {
    const std::string name = SeekUnitName(TheSettings().currentSeek);
    // A stored unit outside 0..12 has an empty name, and nothing is spoken.
    if (!name.empty()) Speak(name, true);
}

}  // namespace tl
