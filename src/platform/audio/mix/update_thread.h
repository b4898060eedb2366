#pragma once
// The "update" thread: every BASS_CONFIG_UPDATEPERIOD ms it tops up the ring
// of each playing channel (decoding, stream callbacks, tempo, DSP/FX) and
// runs the syncs that have been heard. Started by BASS_Init, stopped by
// BASS_Free.

namespace tl::audio {

void StartUpdateThread();
void StopUpdateThread();
// Asks for a pass now (a channel started or was sought).
void WakeUpdateThread();

}  // namespace tl::audio
