/*
 * Keeps the current track's chapter list in one function-local static vector and drives the
 * chapter seek unit over it. ReadChapters refills the list from a channel's Ogg comment tags, and
 * falls back to the ID3v2 tag only when the comments give no chapters. NextChapter and
 * PreviousChapter compare the playback position with the chapter starts, seek with SeekTo and
 * announce the result by speech. Both scan the list in its stored order, so they treat it as
 * sorted by start.
 */
#include "audio/engine/chapters.h"

#include <cstdint>

#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/id3.h"
#include "audio/engine/stream_meta.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"

namespace tl {
namespace {

// Chapters within this many seconds ahead count as the current one.
constexpr double kNextChapterMargin = 0.5;
// Further than this into a chapter, "previous" goes back to its start.
constexpr double kRestartChapterSeconds = 3.0;

// Made on first use and shared: Chapters() hands out a read-only view of this same vector.
std::vector<Chapter>& ChapterList() {
    static std::vector<Chapter> list;
    return list;
}

// The spoken number is 1-based, so index 0 is "Chapter 1"; the title follows a colon only when it
// is not empty.
void AnnounceChapter(size_t index) {
    const std::vector<Chapter>& list = ChapterList();
    std::string text = "Chapter " + std::to_string(index + 1);
    if (!list[index].title.empty()) text += ": " + list[index].title;
    Speak(text);
}

}  // namespace

const std::vector<Chapter>& Chapters() { return ChapterList(); }

void ClearChapters() { ChapterList().clear(); }

void ReadChapters(DWORD channel) {
    std::vector<Chapter>& list = ChapterList();
    list.clear();
    // A zero channel leaves the list empty.
    if (!channel) return;
    if (const char* comments = BASS_ChannelGetTags(channel, BASS_TAG_OGG))
        list = ParseCommentChapters(comments, StringListLength(comments, SIZE_MAX));
    // ID3 chapters are read only when the comments gave none, so comment chapters win when a file
    // has both.
    if (!list.empty()) return;
    if (const char* block = BASS_ChannelGetTags(channel, BASS_TAG_ID3V2)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        // The audio layer hands over the whole tag as its header sizes it.
        list = ParseId3Chapters(bytes, id3::TagSize(bytes, SIZE_MAX));
    }
}

bool NextChapter() {
    const std::vector<Chapter>& list = ChapterList();
    if (list.empty() || !TheEngine().outputStream) return false;
    const double pos = CurrentPosition();
    for (size_t i = 0; i < list.size(); ++i) {
        // A chapter starting within half a second of the position counts as the current one: at
        // 10.0 s a chapter at 10.3 s is passed over and the first start after 10.5 s is taken.
        // With no such chapter the function returns false and speaks nothing.
        if (list[i].start > pos + kNextChapterMargin) {
            SeekTo(list[i].start);
            AnnounceChapter(i);
            return true;
        }
    }
    return false;
}

bool PreviousChapter() {
    const std::vector<Chapter>& list = ChapterList();
    if (list.empty() || !TheEngine().outputStream) return false;
    const double pos = CurrentPosition();
    size_t count = 0;  // chapters up to and including the current one
    while (count < list.size() && !(list[count].start > pos)) ++count;
    // A position before the first chapter's start has no current chapter.
    if (count == 0) return false;
    const size_t k = count - 1;
    // At 65 s, 5 s into the chapter starting at 60, playback restarts that chapter; at 62 s it
    // goes back to the chapter at 0. Within 3 s of the first chapter it seeks to 0 and says
    // "Beginning".
    if (pos - list[k].start > kRestartChapterSeconds) {
        SeekTo(list[k].start);
        AnnounceChapter(k);
    } else if (k == 0) {
        SeekTo(0);
        Speak("Beginning");
    } else {
        SeekTo(list[k - 1].start);
        AnnounceChapter(k - 1);
    }
    return true;
}

}  // namespace tl
