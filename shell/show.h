// The show: the one module every program shares. It opens a show (the picture
// it draws into and the one-time precomputation), steps it frame by frame
// from a millisecond time, puts it back to its start, and closes it; and it
// owns the demo clock and the place in the timeline (base/timeline.h).
//
// The frame step takes the time as an argument, so the demo drives it from
// SDL's millisecond clock, the capture program from a virtual clock and the
// web page from the browser's animation callback. A program owns the picture
// and the audio device: it presents what the show drew into `screen`, in the
// colours of palette_rgb, and plays what audio_callback gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/timeline.h"
#include "gfx/screen.h"

// --- The API every program uses ---

// Opens a show at `mode` and `rate` Hz that draws into `picture`, which the
// program owns and presents: the one-time precomputation in its fixed order
// (sphere table, seed 0, instruments, mix buffer, logo unit), then the state
// before the first frame, its clock counting from 0. Logs and returns false on
// a failure, having released what it made.
bool open_show(VideoMode mode, int rate, Screen picture);
// The same, off screen: the show draws into a picture of its own in memory,
// rows packed at the mode's width, for programs that present from memory.
bool open_show(VideoMode mode, int rate);
// Points the next frames at `picture`. A program whose pixels move (a surface
// locked around each frame, replaced by each mode set) hands them over before
// every frame.
void use_screen(Screen picture);
// Starts the clock: the first frame of the show is due at millisecond count
// `now`.
void start_clock(uint32_t now);
// One frame at millisecond count `now`: clock, timeline, words, effects, drawn
// into `screen`. The program makes the picture writable before (locks it) and
// presents it afterwards.
void step_frame(uint32_t now);
// Puts every piece of show state back to just after opening: the timeline,
// the clock, the words, the messages, the sequencer and the place in the
// random sequence. Frames stepped from time 0 then come out exactly as in a
// program that has just started.
void reset_show();
// Releases what open_show() made; safe to call twice.
void close_show();

// --- The show's state ---

// Read by programs.
extern uint32_t start_time;  // the millisecond count at which the show began
extern uint16_t active_fx;   // the flags of the last consumed entry
// The show ends after the frame that sees it: set by the END entry, or by a
// program whose user asked to stop.
extern int quit_requested;

// Kept by the frame step; only tests read or set them.
extern int centis;                   // hundredths of a second since the show began
extern int ticks;                    // 60 ms units since the show began
extern std::size_t timeline_pos;     // the next entry not yet consumed
extern const char* current_message;  // chosen by the last FX_MESSAGE entry

// --- The frame step's parts, called on their own only by tests ---

// Consumes every entry whose start tick has come by `ticks`.
void advance_timeline();
// Runs the active effects, in their fixed order, into the screen.
void draw_effects();
