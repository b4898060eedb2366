#pragma once
// Tag blocks of a local file in the layouts BASS_ChannelGetTags returns:
// raw ID3v1/ID3v2 blocks read from the file, "key=value" lists from TagLib
// (every value of a key as its own entry), and container chapters offered as
// CHAPTERnnn entries of the Ogg list when the file has no Vorbis comments.
// Blocks are built on first request and then kept. Thread-safe.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/bass.h"

namespace tl::audio {

struct ContainerChapter {
    double startSeconds = 0.0;
    std::string title;
};

// "key=value\0key=value\0\0" from a list of pairs.
std::string BuildTagList(const std::vector<std::pair<std::string, std::string>>& entries);
// CHAPTERnnn=HH:MM:SS.mmm and CHAPTERnnnNAME=title pairs, numbered from 1.
std::vector<std::pair<std::string, std::string>> ChapterEntries(const std::vector<ContainerChapter>& chapters);

class FileTags {
public:
    // `extraOgg` is used for BASS_TAG_OGG when the file has no Vorbis
    // comments (container tags and chapters of MP4/Matroska files).
    FileTags(std::string path, std::vector<std::pair<std::string, std::string>> extraOgg);
    const char* Get(DWORD kind);

private:
    bool Build(DWORD kind, std::string& block);
    void ReadTagLibLists();

    std::string path_;
    std::vector<std::pair<std::string, std::string>> extraOgg_;
    std::mutex lock_;  // guards everything below
    bool listsRead_ = false;
    std::map<DWORD, std::string> lists_;   // built key=value lists by kind
    std::map<DWORD, std::string> blocks_;  // returned blocks by kind ("" = absent)
    std::map<DWORD, bool> present_;
};

}  // namespace tl::audio
