#pragma once
// FFmpeg's libraries are loaded on first use rather than with the program:
// they and the libraries they bring (some ninety) would otherwise be mapped
// and relocated before the main window can appear. Where the build loads
// them this way (TL_FFMPEG_ON_DEMAND), ffmpeg_library.cpp defines the FFmpeg
// functions the format readers call and resolves each from the loaded
// libraries on its first call; elsewhere the program links them and these
// calls do nothing.

namespace tl::audio {

// Loads the libraries unless done (any thread; a second caller waits for the
// first). False when they cannot be loaded: every FFmpeg call then fails as
// FFmpeg reports a failure (a null result or a negative error code).
bool LoadFfmpeg();

// Loads them on a worker, so the first file opened does not wait for it.
// JoinFfmpegPreload waits for that worker; both are for one thread at a time.
void StartFfmpegPreload();
void JoinFfmpegPreload();

}  // namespace tl::audio
