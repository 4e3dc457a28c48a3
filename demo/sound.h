// The demo's audio device and the clock the picture follows.
//
// The device plays a stream of the demo's own: silence, the show's tune for
// the show's 92.16 s, then silence; the show's mixer fills the tune's part.
// SDL 1.2 cannot say how much sound a device holds, but every sample reaches
// the device through the callback, and none is heard before it is handed
// over: each call at time t that hands over stream sample D bounds when
// sample 0 is heard from below by t - D / rate. A device that runs dry (a
// stopped process, a machine that stalled) restarts with the next call, and
// the bound then jumps to the new truth. Once the device has been left to run
// dry at start-up and refilled, the bound is when the listener hears the
// stream, to within what the server adds after its stream; the median of
// later calls then tells a device that fell behind without running dry.
//
// The picture follows that bound while there is sound, never runs past what
// the device has been given, and never goes back; with no device, or one that
// has stopped asking for half a second, it follows SDL's clock.
//
// Threads: the callback runs on SDL's audio thread and publishes what it has
// handed over through atomics; the main thread never takes the audio lock but
// around the unpause and the pause, and never for longer than that.
#pragma once

#include <SDL.h>

#include <cstdint>

// Called every millisecond or so while the sound start-up or its end waits:
// reads the window's events; false ends the wait at once (the user quit).
using KeepWaiting = bool (*)();

// Opens the device with audio_spec and starts the stream so that the tune's
// first sample is heard at a moment the picture can follow. False, having
// said so, when there is no device (the show then runs silent); also false,
// silently, when keep_waiting ended the wait.
bool start_sound(KeepWaiting keep_waiting);
// The millisecond count to draw the frame of SDL time `now` with: the show's
// time is then `start_time` plus what has been heard of the tune. `now`
// itself when there is no sound.
Uint32 picture_time(Uint32 now);
// Waits until the tune's last sample has been heard (or the device has
// stopped asking), reading events meanwhile.
void wait_for_tune_end(KeepWaiting keep_waiting);
// Stops the stream: the callback hands over nothing more, returns at once
// from any wait of its own, and is not called again.
void stop_sound();
// SDL_Quit, closing the device. SDL's audio thread may sleep up to a
// buffer's length (two in SDL 2's ALSA driver) before it sees the close; when
// it has not in a short while, the process ends with `status` instead, the
// window already closed and the sound stopped.
void quit_sdl(int status);

// Stream samples [from, from + count) into `out`: the mixer's next samples
// where they fall within the tune's [start, start + length), silence around
// them, so that the song waits through the silence before the tune and is
// not heard after it. No tune at all when `start` is INT64_MAX.
void fill_stream(Uint8* out, int64_t from, int64_t count, int64_t start, int64_t length);
