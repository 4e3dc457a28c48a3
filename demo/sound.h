// The demo's audio device, brought up so that picture and sound start
// together and the tune is heard to its end. SDL 1.2 reports no latency, so
// the device is opened empty and the tune's first sample is heard about when
// the callback first hands it over; the show's clock starts then.
#pragma once

#include <SDL.h>

// Opens the audio device and starts the stream: a short silence, then the
// tune for the show's length, then silence. False, having said so, when there
// is no device (the show then runs silent).
bool start_sound();
// Waits until the tune's first sample is heard and returns that millisecond
// count; gives up on a device that has not asked for the stream in a second.
// Returns at once when there is no sound.
Uint32 wait_for_first_sound(bool sound);
// Waits until the tune's last sample, due at `end` on SDL's millisecond
// clock, has been handed over and heard.
void wait_for_tune_end(Uint32 end);
