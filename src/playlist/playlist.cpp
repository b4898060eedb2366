#include "playlist/playlist.h"

namespace tl {

// A function-local static: one Playlist per process, built on the first call.
Playlist& ThePlaylist() {
    static Playlist playlist;
    return playlist;
}

}  // namespace tl
