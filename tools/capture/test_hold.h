// Handles a test holds on a run, so that no test of the program ever races
// the wall clock: a place where the run stops until the test lets it go on,
// and the interval of the progress lines.
//
//   CAPTURE_HOLD=<where>:<fd>  At <where> the run sends one byte on the
//       descriptor <fd> (a socket the test holds the other end of), then
//       waits until one byte, or the end of the stream, comes back. <where>
//       is a number of frames (the run stops once that many are stepped and
//       handed on) or "moves" (once the first file is moved into place).
//   CAPTURE_PROGRESS_SECONDS=<s>  Seconds between progress lines and
//       redraws, in place of the usual ones; 0 shows every frame.
//   CAPTURE_WAV_LIMIT=<bytes>  The largest plain WAV file, in place of the
//       4 GiB its sizes hold, so that a test sees the larger form chosen
//       without writing gigabytes.
//
// Neither is meant for users; a malformed value is ignored.
#pragma once

#include <cstdint>

// True when the run is to stop after `frames` frames.
bool hold_after_frames(int64_t frames);
// True when the run is to stop once the first file is in place.
bool hold_in_moves();
// Sends the byte and waits for the answer. An ending signal ends the wait
// unless `whatever_comes`, as in the moves, which go on regardless.
void hold_here(bool whatever_comes);
// The progress interval set by the test, or `usual`.
double progress_interval(double usual);
// The plain WAV limit set by the test, or `usual`.
int64_t test_wav_limit(int64_t usual);
